#include "app/page_announcer.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLibraryInfo>
#include <QObject>
#include <QPointer>
#include <QVersionNumber>
#include <QWidget>
#include <functional>

namespace qm::app {

namespace {

constexpr qsizetype longest_announcement = 1000;

// Qt 6.8 and later announce through QAccessibleAnnouncementEvent, a class the Qt 6.4 headers the
// program is built against do not have. Its documented parts are the event type Announcement
// (0x80D0), the message and the politeness (Polite 0, Assertive 1), which the class holds after
// the base event's own members and the runtime's bridge reads from there once the type matches.
// This event has that same shape. The base event's virtual destructor keeps our own class's
// destruction ours.
constexpr int announcement_event_type = 0x80D0;
const QVersionNumber first_announcing_qt{6, 8};

class AnnouncementEvent : public QAccessibleEvent {
public:
    AnnouncementEvent(QObject* source, const QString& message, bool assertive)
        : QAccessibleEvent(source, static_cast<QAccessible::Event>(announcement_event_type)),
          m_message(message),
          m_politeness(assertive ? 1 : 0) {}

private:
    QString m_message;
    int m_politeness;
};

bool runtime_announces() {
    static const bool announces = QLibraryInfo::version() >= first_announcing_qt;
    return announces;
}

// For screen readers that listen for no announcements (Debian 12's Orca among them) the text
// appears as a notification of the window, which they say as it shows, as they do the desktop's.
class NoticeAccessible : public QAccessibleInterface {
public:
    explicit NoticeAccessible(QWidget* window) : m_window(window) {}

    void show(const QString& text) {
        m_text = text;
        m_shown = true;
    }
    void hide() { m_shown = false; }

    bool isValid() const override { return !m_window.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_window ? m_window->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return m_window ? QAccessible::queryAccessibleInterface(m_window.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? m_text : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !m_shown;
        return state;
    }

private:
    QPointer<QWidget> m_window;
    QString m_text;
    bool m_shown = false;
};

void notify(QWidget& window, const QString& text) {
    static QAccessible::Id id = 0;
    static NoticeAccessible* notice = nullptr;
    // The accessibility cache owns the notice: it is ours while the cache still holds it by its id.
    if (!notice || QAccessible::accessibleInterface(id) != notice || notice->window() != window.windowHandle()) {
        notice = new NoticeAccessible(&window);
        id = QAccessible::registerAccessibleInterface(notice);
    }
    notice->hide();
    QAccessibleEvent hidden(notice, QAccessible::ObjectHide);
    QAccessible::updateAccessibility(&hidden);
    notice->show(text);
    QAccessibleEvent shown(notice, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

// Whether a client of the accessibility bus listens for announcements: Qt's bridge sends them only
// then, and a reader that listens would hear the notification besides.
bool listens_for_announcements(const QString& event) {
    QString name = event.toLower();
    while (name.endsWith(QLatin1Char(':'))) name.chop(1);
    return name.isEmpty() || name == QLatin1String("object") || name == QLatin1String("object:announcement");
}

void ask_listeners(QObject& context, std::function<void(bool)> then) {
    static QString bus_name;
    auto query = [&context, then](const QDBusConnection& bus) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("GetRegisteredEvents"));
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), &context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context, [then](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            bool heard = false;
            QDBusMessage reply = w->reply();
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
                list.beginArray();
                while (!list.atEnd()) {
                    QString listener, event;
                    list.beginStructure();
                    list >> listener >> event;
                    list.endStructure();
                    heard = heard || listens_for_announcements(event);
                }
                list.endArray();
            }
            then(heard);
        });
    };
    if (!bus_name.isEmpty()) {
        QDBusConnection bus(bus_name);
        if (bus.isConnected()) return query(bus);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), &context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context, [query, then](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QString> address = *w;
        if (address.isError()) return then(true);
        // A bus that went away (its launcher restarted) leaves a dead connection under the name.
        if (!bus_name.isEmpty()) QDBusConnection::disconnectFromBus(bus_name);
        bus_name = QStringLiteral("qm-accessibility");
        QDBusConnection bus = QDBusConnection::connectToBus(address.value(), bus_name);
        if (!bus.isConnected()) return then(true);
        query(bus);
    });
}

}  // namespace

Announcement announcement_from(const Json& payload) {
    Announcement out;
    if (!payload.is_object()) return out;
    auto text = payload.find("text");
    if (text == payload.end() || !text->is_string()) return out;
    out.text = QString::fromStdString(text->get<std::string>()).simplified().left(longest_announcement);
    auto assertive = payload.find("assertive");
    out.assertive = assertive != payload.end() && assertive->is_boolean() && assertive->get<bool>();
    return out;
}

void announce(QWidget& source, const Announcement& announcement) {
    if (announcement.text.isEmpty() || !QAccessible::isActive() || !runtime_announces()) return;
    QPointer<QWidget> view(&source);
    ask_listeners(source, [view, announcement](bool heard) {
        if (!view) return;
        if (!heard) return notify(*view->window(), announcement.text);
        AnnouncementEvent event(view.data(), announcement.text, announcement.assertive);
        QAccessible::updateAccessibility(&event);
    });
}

}  // namespace qm::app
