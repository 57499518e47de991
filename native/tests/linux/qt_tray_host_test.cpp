#include "os/linux/qt_tray_host.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>

#include "linux/services_env.h"
#include "shell/tray_menu.h"

namespace {

using qm::os::linux_shell::QtTrayHost;
using qm::os::linux_shell::QtTrayIcon;

QApplication& application() {
    static int argc = 1;
    static char name[] = "qm_linux_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Works whether or not the desktop has a notification area: under Xvfb it has none.
TEST(QtTrayHost, ShowsTheMenuModelLiterallyAndReportsPicks) {
    QM_REQUIRE_SERVICES();
    application();
    QtTrayHost host;
    std::vector<std::string> picked;
    qm::os::TraySpec spec;
    spec.id = "main";
    spec.tooltip = "Quillmarch";
    auto state = qm::default_tray_state();
    state.labels.mute = "Ton & Bild";
    state.voice = {{"7", "Lobby", true}};
    state.labels.in_voice = "In voice";
    spec.menu = qm::build_tray_menu(state);
    spec.icon = host.default_window_icon();
    spec.on_menu = [&picked](const std::string& id) { picked.push_back(id); };
    auto created = host.create_tray(std::move(spec));
    ASSERT_TRUE(created) << created.error();
    auto& tray = static_cast<QtTrayIcon&>(**created);

    auto icon = host.default_window_icon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->pixels.size(), 32u * 32u * 4u);
    EXPECT_FALSE(tray.icon().icon().isNull());
    EXPECT_EQ(tray.icon().toolTip(), QStringLiteral("Quillmarch"));

    QStringList texts;
    for (QAction* action : tray.menu()->actions())
        texts << (action->isSeparator() ? QStringLiteral("---") : action->objectName() + "=" + action->text());
    EXPECT_EQ(texts.join('|').toStdString(),
              "open=Open Quillmarch|---|mute=Ton && Bild|deafen=Deafen|status=Status|---|voice-header=In voice|"
              "voice:7=Lobby|---|quit=Quit");
    QAction* header = tray.menu()->findChild<QAction*>(QStringLiteral("voice-header"));
    QAction* lobby = tray.menu()->findChild<QAction*>(QStringLiteral("voice:7"));
    ASSERT_TRUE(header && lobby);
    EXPECT_FALSE(header->isEnabled());
    EXPECT_TRUE(lobby->isCheckable() && lobby->isChecked());
    QMenu* status = tray.menu()->findChild<QAction*>(QStringLiteral("status"))->menu();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->actions().size(), 4);
    EXPECT_TRUE(status->actions()[0]->isChecked());

    lobby->trigger();
    status->actions()[2]->trigger();
    EXPECT_EQ(picked, (std::vector<std::string>{"voice:7", "status:dnd"}));

    // One menu for the icon's whole life, its items changed in place while they stay the same items;
    // Qt's own menu shows "_" as it is.
    QMenu* menu = tray.menu();
    QAction* mute = menu->findChild<QAction*>(QStringLiteral("mute"));
    auto next = state;
    next.muted = true;
    next.labels.mute = "dev_ops";
    ASSERT_TRUE(tray.set_menu(qm::build_tray_menu(next)));
    EXPECT_EQ(tray.menu(), menu);
    EXPECT_EQ(menu->actions()[2], mute);
    EXPECT_TRUE(mute->isChecked());
    EXPECT_EQ(mute->text(), QStringLiteral("dev_ops"));
    // Other items: the same menu holds the new ones, and their picks still arrive.
    ASSERT_TRUE(tray.set_menu(qm::build_tray_menu(qm::default_tray_state())));
    EXPECT_EQ(tray.menu(), menu);
    EXPECT_EQ(menu->actions().size(), 7);
    menu->actions().back()->trigger();
    EXPECT_EQ(picked.back(), "quit");
    // An image without pixels is refused.
    EXPECT_FALSE(tray.set_icon(qm::os::RgbaImage{4, 4, {}}));
    ASSERT_TRUE(tray.set_icon(*icon));
}

// A menu exported over dbusmenu: the host reads "_" as its access-key marker, and Qt turns the first
// "&" of a label into one.
TEST(QtTrayHost, ExportedTextsAreDrawnAsTheyAreWritten) {
    const std::pair<std::string, QString> cases[] = {
        {"Open_Quill", "Open__Quill"},
        {"dev_ops & co", "dev__ops && co"},
        {"a & b & c", "a && b & c"},
        {"__", "____"},
        {"plain", "plain"},
    };
    for (const auto& [text, exported] : cases)
        EXPECT_EQ(qm::os::linux_shell::literal_exported_menu_text(text), exported) << text;
}

}  // namespace
