/*
 * Checks against a running sound server that after apply_audio_branding, a tone stream this
 * process opens under another client name is listed with the application name Quillmarch. The
 * stream is matched by its name and this process's id. Since it may not be listed at once, the
 * listing is retried. At the end the probe connection is reset and PULSE_PROP_OVERRIDE is unset,
 * so later tests in the process see no branding.
 */
#include "os/linux/audio_branding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "os/linux/pulse_connection.h"
#include "tone_support.h"

namespace {

using qm::os::pulse::PulseConnection;

TEST(AudioBranding, TheProgramsOwnStreamIsListedAsQuillmarch) {
    qm::os::linux_shell::apply_audio_branding();
    // A stream opened after the names are applied, under another client name, as the web engine's is.
    qm::test::OwnTone tone(440);
    ASSERT_TRUE(tone.playing()) << "no sound server";
    auto probe = PulseConnection::open("qm branding probe");
    ASSERT_TRUE(probe) << probe.error();
    bool found = false;
    // Up to 50 tries 20 ms apart, about one second, for the stream to appear.
    for (int tries = 0; tries < 50 && !found; ++tries) {
        {
            // The connection lock is held only while listing and is released before sleeping.
            auto lock = (*probe)->lock();
            auto streams = qm::os::pulse::list_sink_inputs(**probe);
            ASSERT_TRUE(streams) << streams.error();
            for (const auto& s : *streams)
                if (s.name == "test tone" && s.pid == std::uint32_t(::getpid())) {
                    EXPECT_EQ(s.application_name, "Quillmarch");
                    found = true;
                }
        }
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(found);
    probe->reset();
    ::unsetenv("PULSE_PROP_OVERRIDE");
}

}  // namespace
