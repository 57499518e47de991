#pragma once
// Display names of keyboard keys in the current layout, by PC scan code.
#include <cstdint>
#include <optional>
#include <string>

namespace qm::os {

class KeyNames {
public:
    virtual ~KeyNames() = default;
    // The scan code of a virtual-key code in the current layout: the low byte is the scan code, the
    // next byte 0xE0 for an extended key; 0 when the key has no scan code.
    virtual std::uint32_t scan_code(std::uint32_t virtual_key) = 0;
    // The name of the key at a scan code, extended or not, as UTF-8; absent when it has none.
    virtual std::optional<std::string> name(std::uint8_t scan_code, bool extended) = 0;
};

}  // namespace qm::os
