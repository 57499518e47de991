/*
 * Builds the libpulse property override that names this process's audio connections and puts it in
 * the environment. It also checks, on a detached thread, that the sound server answers.
 */
#include "os/linux/audio_branding.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "os/linux/pulse_connection.h"

namespace qm::os::linux_shell {

std::string audio_branding_properties() {
    // Each value is quoted so a name with spaces stays one property value.
    return std::string("application.name='") + mixer_display_name + "' application.icon_name='" + mixer_icon_name + "'";
}

// The final 1 overwrites any override already set in the environment.
void apply_audio_branding() { ::setenv("PULSE_PROP_OVERRIDE", audio_branding_properties().c_str(), 1); }

bool start_audio_branding() {
    try {
        // Detached, so the check never delays the caller; failing to create a thread throws
        // system_error.
        std::thread([] {
            ::pthread_setname_np(::pthread_self(), "audio-branding");
            auto connection = pulse::PulseConnection::open(mixer_display_name);
            if (!connection) std::fprintf(stderr, "audio branding: %s\n", connection.error().c_str());
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace qm::os::linux_shell
