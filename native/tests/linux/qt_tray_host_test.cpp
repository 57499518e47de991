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

    // A new state replaces the menu whole; an image without pixels is refused.
    ASSERT_TRUE(tray.set_menu(qm::build_tray_menu(qm::default_tray_state())));
    EXPECT_EQ(tray.menu()->actions().size(), 7);
    EXPECT_FALSE(tray.set_icon(qm::os::RgbaImage{4, 4, {}}));
    ASSERT_TRUE(tray.set_icon(*icon));
}

}  // namespace
