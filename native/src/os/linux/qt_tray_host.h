#pragma once
// The tray through QSystemTrayIcon (StatusNotifierItem or XEmbed, whichever the desktop has) and
// one QMenu that follows the program's menu model. Without a tray on the desktop the icon simply
// is not seen; nothing fails.
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

#include "os/tray_host.h"

namespace qm::os::linux_shell {

class QtTrayIcon : public QObject, public TrayIcon {
    Q_OBJECT
public:
    explicit QtTrayIcon(TraySpec spec);
    ~QtTrayIcon() override;

    Status set_menu(const TrayMenu& menu) override;
    Status set_tooltip(const std::string& text) override;
    Status set_icon(const RgbaImage& image) override;

    QMenu* menu() const { return m_menu.get(); }
    QSystemTrayIcon& icon() { return m_icon; }

private:
    void fill(QMenu& menu, const TrayMenu& items);
    void update_in_place(const TrayMenu& items, std::size_t& at);
    void rebuild(const TrayMenu& items);
    QString shown_text(const std::string& text) const;

    QSystemTrayIcon m_icon;
    std::unique_ptr<QMenu> m_menu;
    TrayMenu m_items;
    // One per item of `m_items` in depth-first order, separators included.
    std::vector<QAction*> m_actions;
    std::function<void(const std::string&)> m_on_menu;
    std::function<void(TrayIconEvent)> m_on_icon;
};

class QtTrayHost : public TrayHost {
public:
    Result<std::shared_ptr<TrayIcon>> create_tray(TraySpec spec) override;
    std::optional<RgbaImage> default_window_icon() const override;
};

// Menu texts are shown literally: a "&" is no mnemonic marker in Qt's own menu.
QString literal_menu_text(const std::string& text);
// The same for a menu exported over dbusmenu, whose hosts read "_" as their access-key marker and
// get each label with Qt's first "&" already turned into one.
QString literal_exported_menu_text(const std::string& text);

RgbaImage to_rgba_image(const QImage& image);
QImage to_qimage(const RgbaImage& image);

}  // namespace qm::os::linux_shell
