#include "input/keys/key_name.h"

#include "lib/text.h"

namespace qm {

bool is_extended_virtual_key(std::uint32_t code) {
    return (code >= 0x21 && code <= 0x28)     // Page Up, Page Down, End, Home, arrows
           || code == 0x2D || code == 0x2E    // Insert, Delete
           || (code >= 0x5B && code <= 0x5D)  // Windows keys, menu key
           || code == 0x6F || code == 0x90    // keypad Divide, Num Lock
           || code == 0xA3 || code == 0xA5;   // right Ctrl, right Alt
}

std::optional<std::string> key_name(os::KeyNames& names, std::uint32_t code) {
    if (code < 1 || code > 254) return std::nullopt;
    std::uint32_t scan = names.scan_code(code);
    if (scan == 0) return std::nullopt;
    bool extended = ((scan >> 8) & 0xFF) == 0xE0 || is_extended_virtual_key(code);
    auto name = names.name(std::uint8_t(scan & 0xFF), extended);
    if (!name || name->empty()) return std::nullopt;
    if (!is_valid_utf8(*name)) return std::nullopt;
    return name;
}

}  // namespace qm
