#pragma once
// Names the program's own audio streams "Quillmarch" with its icon in the volume mixer. The sound
// server lets no client rename another client's streams, and the web engine opens its own
// connection; so the names are given to every connection this process tree opens, through the
// client-property override libpulse reads when a connection is made.
#include <string>

namespace qm::os::linux_shell {

inline constexpr const char* mixer_display_name = "Quillmarch";
inline constexpr const char* mixer_icon_name = "app.quillmarch.desktop";

// The property list text of the override: application name and icon, quoted for libpulse.
std::string audio_branding_properties();

// Sets the override for connections made from now on, in this process and its children. Call
// before any other thread starts (it changes the environment).
void apply_audio_branding();

// Checks on the thread "audio-branding" that the sound server can be reached, writing "audio branding: " and its text
// to standard error when not. False when the thread could not be started.
bool start_audio_branding();

}  // namespace qm::os::linux_shell
