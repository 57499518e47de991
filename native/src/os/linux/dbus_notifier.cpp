#include "os/linux/dbus_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>

#include "lib/text.h"

namespace qm::os::linux_shell {

namespace {

// A desktop that starts its notification service on demand may take a moment; a hung one answers
// the page with the bus's time-out error after this long (the window never waits for it).
constexpr int CALL_TIMEOUT_MS = 5000;
constexpr std::size_t IDS_PER_TAG = 32;
const QString DEFAULT_ACTION = QStringLiteral("default");
const QString BUTTON_PREFIX = QStringLiteral("button-");

QString q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

std::string tag_key(std::string_view group, std::string_view tag) {
    return std::string(group) + '\n' + std::string(tag);
}

QDBusMessage notifications_call(const QString& method) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(NOTIFICATIONS_SERVICE),
                                          QString::fromLatin1(NOTIFICATIONS_PATH),
                                          QString::fromLatin1(NOTIFICATIONS_INTERFACE), method);
}

std::string error_text(const QDBusMessage& reply) {
    QString text = reply.errorMessage().trimmed();
    if (text.isEmpty()) return reply.errorName().toStdString();
    return (text + QStringLiteral(" (") + reply.errorName() + QLatin1Char(')')).toStdString();
}

// Control characters other than tab and line feed are shown as blanks, as in the toast document.
// Texts carry other people's names: a direction control left open is closed at the text's end, so
// it cannot reorder what the desktop shows after it.
QString plain_text(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') c = ' ';
    return q(close_direction_controls(out));
}

QStringList action_list(const Notice& notice) {
    // The default action is what a click on the body sends; servers show no button for it.
    QStringList actions{DEFAULT_ACTION, QString()};
    for (std::size_t i = 0; i < notice.buttons.size(); ++i)
        actions << BUTTON_PREFIX + QString::number(i) << q(close_direction_controls(notice.buttons[i].label));
    return actions;
}

QVariantMap hints(const Notice& notice) {
    return {
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.call ? 2 : 1))},
        {QStringLiteral("suppress-sound"), true},
        {QStringLiteral("desktop-entry"), q(notice.app_id)},
    };
}

}  // namespace

struct DbusNotifier::Shown : ShownNotice {
    unsigned id = 0;
    QString owner;
    std::string launch;
    std::vector<std::string> buttons;
    NoticeActivated on_activated;
};

DbusNotifier::DbusNotifier(QDBusConnection bus, QString app_name, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_app_name(std::move(app_name)) {
    const QString service = QString::fromLatin1(NOTIFICATIONS_SERVICE);
    m_watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &DbusNotifier::on_owner_changed);
    // Subscribed for every sender on purpose: the sender is checked here, against the owner.
    const QString path = QString::fromLatin1(NOTIFICATIONS_PATH), iface = QString::fromLatin1(NOTIFICATIONS_INTERFACE);
    m_bus.connect(QString(), path, iface, QStringLiteral("ActionInvoked"), this, SLOT(on_action_invoked(QDBusMessage)));
    m_bus.connect(QString(), path, iface, QStringLiteral("NotificationClosed"), this, SLOT(on_closed(QDBusMessage)));
    ask_owner();
}

DbusNotifier::~DbusNotifier() {
    const QString path = QString::fromLatin1(NOTIFICATIONS_PATH), iface = QString::fromLatin1(NOTIFICATIONS_INTERFACE);
    m_bus.disconnect(QString(), path, iface, QStringLiteral("ActionInvoked"), this,
                     SLOT(on_action_invoked(QDBusMessage)));
    m_bus.disconnect(QString(), path, iface, QStringLiteral("NotificationClosed"), this, SLOT(on_closed(QDBusMessage)));
}

struct DbusNotifier::Request {
    Notice notice;
    NoticeActivated on_activated;
    NoticeShown done;
};

void DbusNotifier::enqueue(std::function<void()> job) {
    m_jobs.push_back(std::move(job));
    if (!m_busy) next_job();
}

void DbusNotifier::next_job() {
    m_busy = !m_jobs.empty();
    if (!m_busy) return;
    auto job = std::move(m_jobs.front());
    m_jobs.pop_front();
    job();
}

namespace {

// Calls `on_reply` on the UI thread with the service's answer; a service that never answers gives
// the bus's time-out error after CALL_TIMEOUT_MS.
template <class OnReply>
void call_async(QDBusConnection& bus, const QDBusMessage& call, QObject* owner, OnReply on_reply) {
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, CALL_TIMEOUT_MS), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner, [watcher, on_reply]() {
        watcher->deleteLater();
        on_reply(watcher->reply());
    });
}

}  // namespace

// Qt 6.12 leaves the sender out of replies, so the owner the bus names counts for them: asked once
// here, then followed through the watcher. The bus answers this before any reply of the
// service to a later call.
void DbusNotifier::ask_owner() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    call << QString::fromLatin1(NOTIFICATIONS_SERVICE);
    call_async(m_bus, call, this, [this](const QDBusMessage& reply) {
        const QVariantList values = reply.arguments();
        if (reply.type() == QDBusMessage::ReplyMessage && values.size() == 1 && m_owner.isEmpty())
            m_owner = values[0].toString();
    });
}

QString DbusNotifier::replier(const QDBusMessage& reply) const {
    return reply.service().isEmpty() ? m_owner : reply.service();
}

void DbusNotifier::show(const Notice& notice, NoticeActivated on_activated, NoticeShown done) {
    auto request = std::make_shared<Request>(Request{notice, std::move(on_activated), std::move(done)});
    enqueue([this, request] {
        // Markup is escaped only for a service that reads it; others show the texts as they are.
        if (!m_owner.isEmpty() && m_owner == m_capabilities_owner)
            send_notify(request);
        else
            ask_capabilities(request);
    });
}

void DbusNotifier::ask_capabilities(std::shared_ptr<Request> request) {
    call_async(m_bus, notifications_call(QStringLiteral("GetCapabilities")), this,
               [this, request](const QDBusMessage& reply) {
                   if (reply.type() != QDBusMessage::ReplyMessage) return finish(request, fail(error_text(reply)));
                   const QVariantList values = reply.arguments();
                   m_capabilities_owner = replier(reply);
                   m_markup = !values.isEmpty() && values[0].toStringList().contains(QStringLiteral("body-markup"));
                   send_notify(request);
               });
}

void DbusNotifier::send_notify(std::shared_ptr<Request> request) {
    const Notice& notice = request->notice;
    unsigned replaces = 0;
    if (auto it = m_by_tag.find(tag_key(notice.group, notice.tag));
        it != m_by_tag.end() && !it->second.empty() && it->second.back().owner == m_owner)
        replaces = it->second.back().id;

    // A service that reads markup in the body often reads it in the summary too (it draws both in
    // one text), so both are escaped for it; others get the texts as they are.
    const QString summary = plain_text(notice.title), body = plain_text(notice.body);
    QDBusMessage call = notifications_call(QStringLiteral("Notify"));
    call << m_app_name << replaces << q(notice.icon) << (m_markup ? summary.toHtmlEscaped() : summary)
         << (m_markup ? body.toHtmlEscaped() : body) << action_list(notice) << hints(notice) << int(-1);
    call_async(m_bus, call, this, [this, request](const QDBusMessage& reply) { on_notify_reply(request, reply); });
}

void DbusNotifier::on_notify_reply(const std::shared_ptr<Request>& request, const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage) return finish(request, fail(error_text(reply)));
    const QVariantList values = reply.arguments();
    if (values.size() != 1 || values[0].metaType().id() != QMetaType::UInt)
        return finish(request, fail("the notification service answered Notify without an id"));

    const Notice& notice = request->notice;
    auto shown = std::make_shared<Shown>();
    shown->id = values[0].toUInt();
    shown->owner = replier(reply);
    shown->launch = notice.launch;
    for (const auto& button : notice.buttons) shown->buttons.push_back(button.arguments);
    shown->on_activated = std::move(request->on_activated);
    m_owner = shown->owner;

    std::erase_if(m_shown, [](const auto& entry) { return entry.second.expired(); });
    m_shown[shown->id] = shown;
    auto& placed = m_by_tag[tag_key(notice.group, notice.tag)];
    std::erase_if(placed, [&](const Placed& p) { return p.id == shown->id && p.owner == shown->owner; });
    placed.push_back({shown->id, shown->owner});
    if (placed.size() > IDS_PER_TAG) placed.erase(placed.begin());
    finish(request, std::shared_ptr<ShownNotice>(std::move(shown)));
}

void DbusNotifier::finish(const std::shared_ptr<Request>& request, Result<std::shared_ptr<ShownNotice>> shown) {
    request->done(std::move(shown));
    next_job();
}

void DbusNotifier::remove(std::string_view tag, std::string_view group, std::string_view) {
    enqueue([this, key = tag_key(group, tag)] {
        close_tag(key);
        next_job();
    });
}

void DbusNotifier::close_tag(const std::string& key) {
    auto it = m_by_tag.find(key);
    if (it == m_by_tag.end()) return;
    for (const Placed& placed : it->second) {
        // Ids are the owner's own: another service's id would name someone else's notification.
        if (placed.owner != m_owner) continue;
        QDBusMessage call = notifications_call(QStringLiteral("CloseNotification"));
        call << placed.id;
        m_bus.call(call, QDBus::NoBlock);
    }
    m_by_tag.erase(it);
}

void DbusNotifier::on_action_invoked(const QDBusMessage& message) {
    const QString sender = message.service();
    if (sender.isEmpty() || sender != m_owner) return;
    const QVariantList values = message.arguments();
    if (values.size() != 2 || values[0].metaType().id() != QMetaType::UInt ||
        values[1].metaType().id() != QMetaType::QString)
        return;
    auto it = m_shown.find(values[0].toUInt());
    if (it == m_shown.end()) return;
    std::shared_ptr<Shown> shown = it->second.lock();
    if (!shown || shown->owner != sender) return;

    const QString action = values[1].toString();
    std::optional<std::string> arguments;
    if (action == DEFAULT_ACTION) {
        arguments = shown->launch;
    } else if (action.startsWith(BUTTON_PREFIX)) {
        bool ok = false;
        const unsigned index = action.mid(BUTTON_PREFIX.size()).toUInt(&ok);
        if (ok && index < shown->buttons.size()) arguments = shown->buttons[index];
    }
    // The handler may bring the window up and emit; it keeps `shown` alive meanwhile.
    shown->on_activated(std::move(arguments));
}

void DbusNotifier::on_closed(const QDBusMessage& message) {
    if (message.service().isEmpty() || message.service() != m_owner) return;
    const QVariantList values = message.arguments();
    if (values.isEmpty() || values[0].metaType().id() != QMetaType::UInt) return;
    forget(values[0].toUInt());
}

void DbusNotifier::forget(unsigned id) {
    m_shown.erase(id);
    for (auto it = m_by_tag.begin(); it != m_by_tag.end();) {
        std::erase_if(it->second, [&](const Placed& p) { return p.id == id && p.owner == m_owner; });
        it = it->second.empty() ? m_by_tag.erase(it) : std::next(it);
    }
}

void DbusNotifier::on_owner_changed(const QString&, const QString&, const QString& new_owner) { m_owner = new_owner; }

}  // namespace qm::os::linux_shell
