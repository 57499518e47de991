#pragma once
// The PC keyboard as X servers number it (evdev codes; X key codes are these plus 8), with each
// key's set-1 scan code, the Windows virtual-key code of its US position and its English name.
#include <cstdint>

namespace qm::os::linux_keys {

struct PcKey {
    std::uint16_t evdev;
    // Low byte the scan code, 0xE0 in the next byte for an extended key.
    std::uint16_t scan;
    std::uint8_t virtual_key;
    // Named by the character the current layout puts on the key; otherwise by `name`.
    bool character;
    // Null for keys without a name.
    const char* name;
};

const PcKey* pc_key_by_evdev(std::uint32_t evdev);
const PcKey* pc_key_by_scan(std::uint8_t scan, bool extended);
// The generic Shift, Ctrl and Alt codes are looked up as their left-hand keys.
const PcKey* pc_key_by_virtual_key(std::uint32_t virtual_key);

// The virtual-key code of an X key, from the keysym the layout puts on its first level: letters,
// modifiers, function and editing keys by their keysym, so remapped keys keep their meaning; keypad
// and punctuation keys by their position. 0 for keys without a code.
std::uint32_t virtual_key_for_x_key(std::uint32_t x_keycode, std::uint32_t keysym);

}  // namespace qm::os::linux_keys
