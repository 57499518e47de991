#pragma once
// Several profiles can run at once; where the desktop tells windows apart (the window's title, the
// tray icon's tooltip) a profile other than "default" shows its name, as the device name does.
#include <string>
#include <string_view>

namespace qm {

// `text` for the default profile; else `text`, a blank and the profile name in parentheses.
std::string profile_label(std::string_view text, std::string_view profile);

}  // namespace qm
