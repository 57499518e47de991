#pragma once
// Display names of key codes, for showing bindings and recorded combinations.
#include <cstdint>
#include <optional>
#include <string>

#include "os/key_names.h"

namespace qm {

// Only keyboard codes 1..254 have names; the keys that share their scan code with a keypad or
// left-hand key are looked up as extended keys, so the arrows are not named as the keypad's digits.
std::optional<std::string> key_name(os::KeyNames& names, std::uint32_t code);

// Whether a virtual key is named as an extended key even when its scan code carries no prefix.
bool is_extended_virtual_key(std::uint32_t code);

}  // namespace qm
