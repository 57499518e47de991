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

namespace {

bool same_shape(const TrayMenu& a, const TrayMenu& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].id != b[i].id || !same_shape(a[i].children, b[i].children)) return false;
    return true;
}

}  // namespace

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

void QtTrayIcon::fill(QMenu& menu, const TrayMenu& items) {
    for (const auto& item : items) {
        if (item.kind == TrayMenuItem::Kind::separator) {
            m_actions.push_back(menu.addSeparator());
            continue;
        }
        if (item.kind == TrayMenuItem::Kind::submenu) {
            QMenu* sub = menu.addMenu(shown_text(item.text));
            sub->menuAction()->setObjectName(QString::fromStdString(item.id));
            sub->menuAction()->setEnabled(item.enabled);
            m_actions.push_back(sub->menuAction());
            fill(*sub, item.children);
            continue;
        }
        QAction* action = menu.addAction(shown_text(item.text));
        action->setObjectName(QString::fromStdString(item.id));
        action->setEnabled(item.enabled);
        if (item.kind == TrayMenuItem::Kind::check) {
            action->setCheckable(true);
            action->setChecked(item.checked);
        }
        connect(action, &QAction::triggered, this, [this, id = item.id] {
            if (m_on_menu) m_on_menu(id);
        });
        m_actions.push_back(action);
    }
}

void QtTrayIcon::update_in_place(const TrayMenu& items, std::size_t& at) {
    for (const auto& item : items) {
        QAction* action = m_actions[at++];
        if (item.kind == TrayMenuItem::Kind::separator) continue;
        // Only what changed: each change is an update the host is told of.
        if (QString text = shown_text(item.text); action->text() != text) action->setText(text);
        if (action->isEnabled() != item.enabled) action->setEnabled(item.enabled);
        if (item.kind == TrayMenuItem::Kind::check && action->isChecked() != item.checked)
            action->setChecked(item.checked);
        update_in_place(item.children, at);
    }
}

void QtTrayIcon::rebuild(const TrayMenu& items) {
    // The submenus are the menu's children; they may be on screen right now, so they go when the
    // event loop is back.
    for (QMenu* sub : m_menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) sub->deleteLater();
    m_menu->clear();
    m_actions.clear();
    fill(*m_menu, items);
}

Status QtTrayIcon::set_menu(const TrayMenu& items) {
    if (same_shape(items, m_items) && !m_actions.empty()) {
        std::size_t at = 0;
        update_in_place(items, at);
    } else {
        rebuild(items);
    }
    m_items = items;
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
