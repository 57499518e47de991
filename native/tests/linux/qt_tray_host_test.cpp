#include "os/linux/qt_tray_host.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <tuple>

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

// What a menu hears of its actions: a host that reads it over dbusmenu reads the whole layout
// again for each action added or removed, and one item for each change.
struct MenuEvents : QObject {
    int added = 0, removed = 0, changed = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ActionAdded) ++added;
        if (event->type() == QEvent::ActionRemoved) ++removed;
        if (event->type() == QEvent::ActionChanged) ++changed;
        return false;
    }
};

// Voice channels fill and empty all the time while the rest of the menu stays: the items are kept
// and changed in place, and only the number of voice items makes any come or go.
TEST(QtTrayHost, VoiceItemsChangeInPlace) {
    QM_REQUIRE_SERVICES();
    application();
    QtTrayHost host;
    std::vector<std::string> picked;
    auto state = qm::default_tray_state();
    state.labels.in_voice = "In voice";
    state.voice = {{"1", "Hall: Ann", false}, {"2", "Den: Bo", false}, {"3", "Pit: Cy", true}};
    qm::os::TraySpec spec;
    spec.menu = qm::build_tray_menu(state);
    spec.on_menu = [&picked](const std::string& id) { picked.push_back(id); };
    auto created = host.create_tray(std::move(spec));
    ASSERT_TRUE(created) << created.error();
    auto& tray = static_cast<QtTrayIcon&>(**created);
    QMenu* menu = tray.menu();
    const QList<QAction*> first = menu->actions();
    ASSERT_EQ(first.size(), 12);
    MenuEvents events;
    menu->installEventFilter(&events);
    const auto shown = [&] {
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << (action->isSeparator() ? QStringLiteral("---")
                                            : action->objectName() + "=" + action->text() +
                                                  (action->isChecked() ? "[x]" : ""));
        return texts.join('|').toStdString();
    };

    // One name more in one channel: one change, nothing added or removed.
    state.voice[1].label = "Den: Bo, Di";
    ASSERT_TRUE(tray.set_menu(qm::build_tray_menu(state)));
    EXPECT_EQ(menu->actions(), first);
    EXPECT_EQ(std::tuple(events.added, events.removed, events.changed), std::tuple(0, 0, 1));

    // Other channels in the same places: the same actions stand for them, and a pick names the new one.
    state.voice = {{"4", "Yard: Ed", true}, {"2", "Den: Bo, Di", false}, {"5", "Loft: Fay", false}};
    ASSERT_TRUE(tray.set_menu(qm::build_tray_menu(state)));
    EXPECT_EQ(menu->actions(), first);
    EXPECT_EQ(events.added + events.removed, 0);
    first[7]->trigger();
    EXPECT_EQ(picked, std::vector<std::string>{"voice:4"});

    // Fewer channels: the head and the tail stay, the items past the new number go.
    state.voice = {{"2", "Den: Bo, Di", false}};
    ASSERT_TRUE(tray.set_menu(qm::build_tray_menu(state)));
    EXPECT_EQ(shown(),
              "open=Open Quillmarch|---|mute=Mute|deafen=Deafen|status=Status|---|voice-header=In voice|"
              "voice:2=Den: Bo, Di|---|quit=Quit");
    EXPECT_EQ(menu->actions().first(7), first.first(7));
    EXPECT_EQ(menu->actions().last(2), first.last(2));
    EXPECT_EQ(std::tuple(events.added, events.removed), std::tuple(0, 2));

    // None, then two again: the block's separator and header go and come back before the tail.
    state.voice.clear();
    ASSERT_TRUE(tray.set_menu(qm::build_tray_menu(state)));
    EXPECT_EQ(shown(), "open=Open Quillmarch|---|mute=Mute|deafen=Deafen|status=Status|---|quit=Quit");
    state.voice = {{"8", "Hall: Gus", false}, {"9", "Den: Hal", true}};
    ASSERT_TRUE(tray.set_menu(qm::build_tray_menu(state)));
    EXPECT_EQ(shown(),
              "open=Open Quillmarch|---|mute=Mute|deafen=Deafen|status=Status|---|voice-header=In voice|"
              "voice:8=Hall: Gus|voice:9=Den: Hal[x]|---|quit=Quit");
    EXPECT_EQ(menu->actions().first(6), first.first(6));
    EXPECT_EQ(menu->actions().last(), first.last());
    menu->actions()[8]->trigger();
    menu->actions().last()->trigger();
    EXPECT_EQ(picked, (std::vector<std::string>{"voice:4", "voice:9", "quit"}));
    menu->removeEventFilter(&events);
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
