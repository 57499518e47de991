#include "os/linux/qt_tray_host.h"

#include <QAction>
#include <cstring>

#include "os/linux/app_icon.h"

namespace qm::os::linux_shell {

namespace {

// The desktop's standard icon size, as the tray's base picture.
constexpr int standard_icon_size = 32;

std::optional<TrayIconEvent> icon_event(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            return TrayIconEvent::left_click;
        case QSystemTrayIcon::Context:
            return TrayIconEvent::right_click;
        case QSystemTrayIcon::DoubleClick:
            return TrayIconEvent::double_click;
        case QSystemTrayIcon::MiddleClick:
            return TrayIconEvent::middle_click;
        default:
            return std::nullopt;
    }
}

}  // namespace

QString literal_menu_text(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString literal_exported_menu_text(const std::string& text) {
    QString out;
    bool first_ampersand = true;
    for (QChar c : QString::fromStdString(text)) {
        if (c == QLatin1Char('_')) {
            out += QStringLiteral("__");
        } else if (c == QLatin1Char('&') && first_ampersand) {
            // Becomes "_&" on the bus: the host draws a plain "&".
            out += QStringLiteral("&&");
            first_ampersand = false;
        } else {
            out += c;
        }
    }
    return out;
}

RgbaImage to_rgba_image(const QImage& source) {
    QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    RgbaImage out{std::uint32_t(image.width()), std::uint32_t(image.height()), {}};
    out.pixels.resize(std::size_t(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(&out.pixels[std::size_t(y) * image.width() * 4], image.constScanLine(y),
                    std::size_t(image.width()) * 4);
    return out;
}

QImage to_qimage(const RgbaImage& image) {
    QImage out(int(image.width), int(image.height), QImage::Format_RGBA8888);
    for (int y = 0; y < out.height(); ++y)
        std::memcpy(out.scanLine(y), &image.pixels[std::size_t(y) * image.width * 4], std::size_t(image.width) * 4);
    return out;
}

QtTrayIcon::QtTrayIcon(TraySpec spec)
    : m_menu(std::make_unique<QMenu>()), m_on_menu(std::move(spec.on_menu)), m_on_icon(std::move(spec.on_icon)) {
    // The one menu for the icon's whole life: a desktop host that reads it over dbusmenu keeps the
    // layout it read and hears only of changes to this menu, never of a menu put in its place.
    m_icon.setContextMenu(m_menu.get());
    (void)set_menu(spec.menu);
    (void)set_tooltip(spec.tooltip);
    if (spec.icon) (void)set_icon(*spec.icon);
    // The context menu opens on the right click only; a left click is the program's own.
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (auto event = icon_event(reason); event && m_on_icon) m_on_icon(*event);
    });
    m_icon.show();
}

QtTrayIcon::~QtTrayIcon() { m_icon.setContextMenu(nullptr); }

QString QtTrayIcon::shown_text(const std::string& text) const {
    // Qt gives the menu a platform menu only when it exports it over dbusmenu.
    return m_menu->platformMenu() ? literal_exported_menu_text(text) : literal_menu_text(text);
}

namespace {

// What an item is to the menu: its shape, and its role as the part of its id before any ":"; the
// voice channels ("voice:…") are of one role, so one can take another's place.
enum class Shape { separator, submenu, action };

struct Role {
    Shape shape;
    QString kind;
    bool operator==(const Role&) const = default;
};

QString kind_of(const QString& id) { return id.section(QLatin1Char(':'), 0, 0); }

Role role_of(const TrayMenuItem& item) {
    if (item.kind == TrayMenuItem::Kind::separator) return {Shape::separator, {}};
    return {item.kind == TrayMenuItem::Kind::submenu ? Shape::submenu : Shape::action,
            kind_of(QString::fromStdString(item.id))};
}

Role role_of(const QAction* action) {
    if (action->isSeparator()) return {Shape::separator, {}};
    return {action->menu() ? Shape::submenu : Shape::action, kind_of(action->objectName())};
}

}  // namespace

QAction* QtTrayIcon::make_action(QMenu& menu, const TrayMenuItem& item) {
    if (item.kind == TrayMenuItem::Kind::separator) {
        auto* separator = new QAction(&menu);
        separator->setSeparator(true);
        return separator;
    }
    if (item.kind == TrayMenuItem::Kind::submenu) {
        // Owned by the menu: it goes with the menu, or with its own action when the item goes.
        auto* sub = new QMenu(&menu);
        QAction* action = sub->menuAction();
        action->setObjectName(QString::fromStdString(item.id));
        action->setText(shown_text(item.text));
        action->setEnabled(item.enabled);
        reconcile(*sub, item.children);
        return action;
    }
    auto* action = new QAction(shown_text(item.text), &menu);
    action->setObjectName(QString::fromStdString(item.id));
    action->setEnabled(item.enabled);
    action->setCheckable(item.kind == TrayMenuItem::Kind::check);
    action->setChecked(item.checked);
    // The id is read at the pick: an action kept in place may stand for another item by then.
    connect(action, &QAction::triggered, this, [this, action] {
        if (m_on_menu) m_on_menu(action->objectName().toStdString());
    });
    return action;
}

void QtTrayIcon::update(QAction* action, const TrayMenuItem& item) {
    if (item.kind == TrayMenuItem::Kind::separator) return;
    // Only what changed: each change is a signal the host hears and acts on.
    action->setObjectName(QString::fromStdString(item.id));
    if (QString text = shown_text(item.text); action->text() != text) action->setText(text);
    if (action->isEnabled() != item.enabled) action->setEnabled(item.enabled);
    const bool checkable = item.kind == TrayMenuItem::Kind::check;
    if (action->isCheckable() != checkable) action->setCheckable(checkable);
    if (checkable && action->isChecked() != item.checked) action->setChecked(item.checked);
    if (QMenu* sub = action->menu()) reconcile(*sub, item.children);
}

void QtTrayIcon::remove(QMenu& menu, QAction* action) {
    menu.removeAction(action);
    // A submenu may be on screen right now: it goes when the event loop is back.
    if (QMenu* sub = action->menu(); sub && sub->parent() == &menu)
        sub->deleteLater();
    else if (action->parent() == &menu)
        action->deleteLater();
}

void QtTrayIcon::reconcile(QMenu& menu, const TrayMenu& items) {
    // Items are kept where they are and changed in place while their roles match: a host reads the
    // whole menu again for every item added or taken away, but only the item for a change. The
    // items that come and go (the voice channels) sit between a fixed head and a fixed tail, so the
    // two ends are matched first and only the middle grows or shrinks.
    const QList<QAction*> actions = menu.actions();
    const std::size_t old_size = std::size_t(actions.size());
    std::size_t head = 0;
    while (head < old_size && head < items.size() && role_of(actions[qsizetype(head)]) == role_of(items[head]))
        ++head;
    std::size_t tail = 0;
    while (tail < old_size - head && tail < items.size() - head &&
           role_of(actions[qsizetype(old_size - 1 - tail)]) == role_of(items[items.size() - 1 - tail]))
        ++tail;
    for (std::size_t i = 0; i < head; ++i) update(actions[qsizetype(i)], items[i]);
    for (std::size_t i = 0; i < tail; ++i)
        update(actions[qsizetype(old_size - 1 - i)], items[items.size() - 1 - i]);
    // What is between them goes, and the new items come in its place.
    for (std::size_t i = head; i < old_size - tail; ++i) remove(menu, actions[qsizetype(i)]);
    QAction* before = tail > 0 ? actions[qsizetype(old_size - tail)] : nullptr;
    for (std::size_t i = head; i < items.size() - tail; ++i) menu.insertAction(before, make_action(menu, items[i]));
}

Status QtTrayIcon::set_menu(const TrayMenu& items) {
    reconcile(*m_menu, items);
    return {};
}

Status QtTrayIcon::set_tooltip(const std::string& text) {
    m_icon.setToolTip(QString::fromStdString(text));
    return {};
}

Status QtTrayIcon::set_icon(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 || image.pixels.size() < std::size_t(image.width) * image.height * 4)
        return fail("invalid icon image");
    m_icon.setIcon(QIcon(QPixmap::fromImage(to_qimage(image))));
    return {};
}

Result<std::shared_ptr<TrayIcon>> QtTrayHost::create_tray(TraySpec spec) {
    return std::shared_ptr<TrayIcon>(std::make_shared<QtTrayIcon>(std::move(spec)));
}

std::optional<RgbaImage> QtTrayHost::default_window_icon() const {
    return to_rgba_image(draw_app_icon(standard_icon_size));
}

}  // namespace qm::os::linux_shell
