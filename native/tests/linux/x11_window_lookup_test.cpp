// Windows of the real X display: owner, title, and the window a closed handle no longer names.
#include "os/linux/x11_window_lookup.h"

#include <gtest/gtest.h>

#include "audio/process/process_info.h"
#include "fakes/fake_byte_channel.h"
#include "fakes/test_app.h"
#include "linux/services_env.h"
#include "linux/x11_test_window.h"

namespace {

using qm::Json;

TEST(X11WindowLookup, owners_titles_and_closed_windows) {
    QM_REQUIRE_SERVICES();
    auto lookup = qm::os::make_x11_window_lookup();
    // The title carries a multi-byte UTF-8 character so that the lookup must return the title's
    // bytes whole.
    qm::test::TestWindow own(qm::current_process_id(), "Quillmarch \xE2\x99\xAA");
    // A window with no pid property and an empty title must report no owner and an empty string,
    // not fail.
    qm::test::TestWindow silent(std::nullopt, "");
    EXPECT_TRUE(lookup->is_window(own.id()));
    EXPECT_EQ(lookup->owner_pid(own.id()), qm::current_process_id());
    EXPECT_EQ(lookup->title(own.id()), "Quillmarch \xE2\x99\xAA");
    EXPECT_EQ(lookup->owner_pid(silent.id()), std::nullopt);
    EXPECT_EQ(lookup->title(silent.id()), "");
    // is_window takes a 64-bit id; zero, -1 and a value above 32 bits must all be rejected.
    EXPECT_FALSE(lookup->is_window(0));
    EXPECT_FALSE(lookup->is_window(-1));
    EXPECT_FALSE(lookup->is_window(std::int64_t(1) << 40));

    qm::test::TestApp t("x11-window-lookup");
    t.services.windows = lookup.get();
    // The process name is that of the window's owner, which here is the test binary itself.
    EXPECT_EQ(t.call("capture_window_info", Json{{"label", own.label()}}).value,
              (Json{{"title", "Quillmarch \xE2\x99\xAA"}, {"processName", "qm_linux_tests"}}));
    // This process's own window is refused before any sound is touched.
    auto channel = std::make_shared<qm::test::FakeByteChannel>();
    Json source{{"kind", "window"}, {"label", own.label()}};
    EXPECT_EQ(t.call("stream_audio_start", Json{{"source", source}, {"channel", {}}}, channel).error, "own_window");
    // After the window is destroyed, the same label maps to null rather than to stale data.
    own.close();
    EXPECT_FALSE(lookup->is_window(own.id()));
    EXPECT_EQ(t.call("capture_window_info", Json{{"label", own.label()}}).value, Json(nullptr));
}

}  // namespace
