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

QtTrayIcon::QtTrayIcon(TraySpec spec) : m_on_menu(std::move(spec.on_menu)), m_on_icon(std::move(spec.on_icon)) {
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

void QtTrayIcon::fill(QMenu& menu, const TrayMenu& items) {
    for (const auto& item : items) {
        if (item.kind == TrayMenuItem::Kind::separator) {
            menu.addSeparator();
            continue;
        }
        if (item.kind == TrayMenuItem::Kind::submenu) {
            QMenu* sub = menu.addMenu(literal_menu_text(item.text));
            sub->menuAction()->setObjectName(QString::fromStdString(item.id));
            sub->setEnabled(item.enabled);
            fill(*sub, item.children);
            continue;
        }
        QAction* action = menu.addAction(literal_menu_text(item.text));
        action->setObjectName(QString::fromStdString(item.id));
        action->setEnabled(item.enabled);
        if (item.kind == TrayMenuItem::Kind::check) {
            action->setCheckable(true);
            action->setChecked(item.checked);
        }
        connect(action, &QAction::triggered, this, [this, id = item.id] {
            if (m_on_menu) m_on_menu(id);
        });
    }
}

Status QtTrayIcon::set_menu(const TrayMenu& items) {
    auto menu = std::make_unique<QMenu>();
    fill(*menu, items);
    m_icon.setContextMenu(menu.get());
    // The old menu may be on screen right now; it goes when the event loop is back.
    if (m_menu) m_menu.release()->deleteLater();
    m_menu = std::move(menu);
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
