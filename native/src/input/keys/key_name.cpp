#include "input/keys/key_name.h"

#include "lib/text.h"

namespace qm {

bool is_extended_virtual_key(std::uint32_t code) {
    switch (code) {
        case 0x21: case 0x22: case 0x23: case 0x24:  // Page Up, Page Down, End, Home
        case 0x25: case 0x26: case 0x27: case 0x28:  // arrows
        case 0x2D: case 0x2E:                        // Insert, Delete
        case 0x5B: case 0x5C: case 0x5D:             // Windows keys, menu key
        case 0x6F:                                   // keypad Divide
        case 0x90:                                   // Num Lock
        case 0xA3: case 0xA5:                        // right Ctrl, right Alt
            return true;
        default:
            return false;
    }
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
