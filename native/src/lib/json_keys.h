#pragma once
// Strict reading of JSON text: the plain parser keeps one of two equal keys silently.
#include <string_view>

namespace qm {

// Whether the top-level object of `text` names a key twice.
bool has_repeated_key(std::string_view text);

}  // namespace qm
