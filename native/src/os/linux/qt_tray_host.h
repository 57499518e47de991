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
    void reconcile(QMenu& menu, const TrayMenu& items);
    QAction* make_action(QMenu& menu, const TrayMenuItem& item);
    void update(QAction* action, const TrayMenuItem& item);
    static void remove(QMenu& menu, QAction* action);
    QString shown_text(const std::string& text) const;

    QSystemTrayIcon m_icon;
    std::unique_ptr<QMenu> m_menu;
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
