#pragma once
// Key names from xkbcommon: character keys by what the layout puts on them, the others by their
// English names.
#include <memory>
#include <string>

#include "os/key_names.h"

namespace qm::os {

// Follows the X server's keyboard layout as it is at each call; without a display, the system's
// default layout.
std::unique_ptr<KeyNames> make_key_names();

// A fixed layout, such as "us" or "de".
std::unique_ptr<KeyNames> make_key_names_for_layout(const std::string& layout);

}  // namespace qm::os
