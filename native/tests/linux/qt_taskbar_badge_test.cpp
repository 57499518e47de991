// The taskbar badge on a real X11 window under the test display.
#include "os/linux/qt_taskbar_badge.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "fakes/fake_main_window.h"
#include "fakes/test_app.h"
#include "linux/qt_app.h"
#include "linux/services_env.h"
#include "os/linux/x11_urgency.h"
#include "platform/taskbar/badge_dot.h"
#include "platform/taskbar/taskbar_badge.h"

namespace {

using qm::Json;
using qm::test::spin_until;

TEST(QtTaskbarBadge, TheBadgeRecordsTheDotAndSetsAndClearsTheUrgencyHint) {
    QM_REQUIRE_SERVICES();
    qm::test::ensure_qt_app();
    qm::badge_memory().remember(false, "");
    QWidget widget;
    widget.show();
    qm::os::linux_shell::QtTaskbarBadge taskbar(widget);
    qm::test::FakeMainWindow window;
    qm::test::TestApp t("qt-taskbar-badge");
    t.services.window = &window;
    t.services.taskbar = &taskbar;
    const unsigned long id = widget.winId();

    auto answer = t.call("taskbar_badge", Json{{"on", true}, {"label", "2 unread"}});
    ASSERT_FALSE(answer.error) << *answer.error;
    ASSERT_TRUE(spin_until([&] { return taskbar.overlay().shown; }));
    const auto& overlay = taskbar.overlay();
    EXPECT_EQ(overlay.label, "2 unread");
    ASSERT_EQ(overlay.icon.size(), QSize(16, 16));
    const auto& dot = qm::badge_dot();
    EXPECT_TRUE(std::equal(dot.begin(), dot.end(), overlay.icon.constBits()));
    // The image reads the premultiplied bytes as the colour they stand for.
    EXPECT_EQ(overlay.icon.pixelColor(8, 8), QColor(255, 69, 58, 255));
    EXPECT_EQ(overlay.icon.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(qm::os::linux_shell::x11_urgency(id), true);

    // Hidden to the tray and brought back, the hint may be gone (as here, by hand); re-applied.
    widget.hide();
    widget.show();
    ASSERT_TRUE(qm::os::linux_shell::set_x11_urgency(id, false));
    qm::reapply_taskbar_badge(t.app);
    ASSERT_TRUE(spin_until([&] { return qm::os::linux_shell::x11_urgency(id) == true; }));

    ASSERT_FALSE(t.call("taskbar_badge", Json{{"on", false}, {"label", ""}}).error);
    ASSERT_TRUE(spin_until([&] { return !taskbar.overlay().shown; }));
    EXPECT_EQ(qm::os::linux_shell::x11_urgency(id), false);
    EXPECT_TRUE(taskbar.overlay().label.empty());
    qm::badge_memory().remember(false, "");
}

}  // namespace
