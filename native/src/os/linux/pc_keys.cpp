/*
 * Maps PC keys between their evdev codes, set-1 scan codes and Windows virtual-key codes, and
 * gives the virtual key for an X key event. All three lookups scan one constant table in order and
 * return the first matching entry, or null. virtual_key_for_x_key tries the keysym first: letters
 * and function keys by arithmetic, then a fixed keysym list. Only after that does it fall back to
 * the key's position, found by evdev code from the X key code.
 */
#include "os/linux/pc_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>

namespace qm::os::linux_keys {

namespace {

// The key is named by the character the layout puts on it, so it gets no English name.
constexpr PcKey character(std::uint16_t evdev, std::uint16_t scan, std::uint8_t vk) {
    return {evdev, scan, vk, true, nullptr};
}
// The key has a fixed name; a null name marks a key with none.
constexpr PcKey named(std::uint16_t evdev, std::uint16_t scan, std::uint8_t vk, const char* name) {
    return {evdev, scan, vk, false, name};
}

// Lookups take the first match in this order, so a virtual-key search for 0x0D finds Enter rather
// than Num Enter, which shares that code. Evdev codes the table lacks, such as 84, find nothing.
constexpr PcKey KEYS[] = {
    named(1, 0x01, 0x1B, "Esc"),
    character(2, 0x02, '1'),
    character(3, 0x03, '2'),
    character(4, 0x04, '3'),
    character(5, 0x05, '4'),
    character(6, 0x06, '5'),
    character(7, 0x07, '6'),
    character(8, 0x08, '7'),
    character(9, 0x09, '8'),
    character(10, 0x0A, '9'),
    character(11, 0x0B, '0'),
    character(12, 0x0C, 0xBD),
    character(13, 0x0D, 0xBB),
    named(14, 0x0E, 0x08, "Backspace"),
    named(15, 0x0F, 0x09, "Tab"),
    character(16, 0x10, 'Q'),
    character(17, 0x11, 'W'),
    character(18, 0x12, 'E'),
    character(19, 0x13, 'R'),
    character(20, 0x14, 'T'),
    character(21, 0x15, 'Y'),
    character(22, 0x16, 'U'),
    character(23, 0x17, 'I'),
    character(24, 0x18, 'O'),
    character(25, 0x19, 'P'),
    character(26, 0x1A, 0xDB),
    character(27, 0x1B, 0xDD),
    named(28, 0x1C, 0x0D, "Enter"),
    named(29, 0x1D, 0xA2, "Ctrl"),
    character(30, 0x1E, 'A'),
    character(31, 0x1F, 'S'),
    character(32, 0x20, 'D'),
    character(33, 0x21, 'F'),
    character(34, 0x22, 'G'),
    character(35, 0x23, 'H'),
    character(36, 0x24, 'J'),
    character(37, 0x25, 'K'),
    character(38, 0x26, 'L'),
    character(39, 0x27, 0xBA),
    character(40, 0x28, 0xDE),
    character(41, 0x29, 0xC0),
    named(42, 0x2A, 0xA0, "Shift"),
    character(43, 0x2B, 0xDC),
    character(44, 0x2C, 'Z'),
    character(45, 0x2D, 'X'),
    character(46, 0x2E, 'C'),
    character(47, 0x2F, 'V'),
    character(48, 0x30, 'B'),
    character(49, 0x31, 'N'),
    character(50, 0x32, 'M'),
    character(51, 0x33, 0xBC),
    character(52, 0x34, 0xBE),
    character(53, 0x35, 0xBF),
    named(54, 0x36, 0xA1, "Right Shift"),
    named(55, 0x37, 0x6A, "Num *"),
    named(56, 0x38, 0xA4, "Alt"),
    named(57, 0x39, 0x20, "Space"),
    named(58, 0x3A, 0x14, "Caps Lock"),
    named(59, 0x3B, 0x70, "F1"),
    named(60, 0x3C, 0x71, "F2"),
    named(61, 0x3D, 0x72, "F3"),
    named(62, 0x3E, 0x73, "F4"),
    named(63, 0x3F, 0x74, "F5"),
    named(64, 0x40, 0x75, "F6"),
    named(65, 0x41, 0x76, "F7"),
    named(66, 0x42, 0x77, "F8"),
    named(67, 0x43, 0x78, "F9"),
    named(68, 0x44, 0x79, "F10"),
    // Num Lock and Pause share scan code 0x45; the extended one is Num Lock.
    named(69, 0xE045, 0x90, "Num Lock"),
    named(70, 0x46, 0x91, "Scroll Lock"),
    named(71, 0x47, 0x67, "Num 7"),
    named(72, 0x48, 0x68, "Num 8"),
    named(73, 0x49, 0x69, "Num 9"),
    named(74, 0x4A, 0x6D, "Num -"),
    named(75, 0x4B, 0x64, "Num 4"),
    named(76, 0x4C, 0x65, "Num 5"),
    named(77, 0x4D, 0x66, "Num 6"),
    named(78, 0x4E, 0x6B, "Num +"),
    named(79, 0x4F, 0x61, "Num 1"),
    named(80, 0x50, 0x62, "Num 2"),
    named(81, 0x51, 0x63, "Num 3"),
    named(82, 0x52, 0x60, "Num 0"),
    named(83, 0x53, 0x6E, "Num Del"),
    character(86, 0x56, 0xE2),
    named(87, 0x57, 0x7A, "F11"),
    named(88, 0x58, 0x7B, "F12"),
    named(96, 0xE01C, 0x0D, "Num Enter"),
    named(97, 0xE01D, 0xA3, "Right Ctrl"),
    named(98, 0xE035, 0x6F, "Num /"),
    named(99, 0xE037, 0x2C, "Prnt Scrn"),
    named(100, 0xE038, 0xA5, "Right Alt"),
    named(102, 0xE047, 0x24, "Home"),
    named(103, 0xE048, 0x26, "Up"),
    named(104, 0xE049, 0x21, "Page Up"),
    named(105, 0xE04B, 0x25, "Left"),
    named(106, 0xE04D, 0x27, "Right"),
    named(107, 0xE04F, 0x23, "End"),
    named(108, 0xE050, 0x28, "Down"),
    named(109, 0xE051, 0x22, "Page Down"),
    named(110, 0xE052, 0x2D, "Insert"),
    named(111, 0xE053, 0x2E, "Delete"),
    named(113, 0xE020, 0xAD, nullptr),
    named(114, 0xE02E, 0xAE, nullptr),
    named(115, 0xE030, 0xAF, nullptr),
    named(119, 0x45, 0x13, "Pause"),
    named(125, 0xE05B, 0x5B, "Left Windows"),
    named(126, 0xE05C, 0x5C, "Right Windows"),
    named(127, 0xE05D, 0x5D, "Application"),
    named(163, 0xE019, 0xB0, nullptr),
    named(164, 0xE022, 0xB3, nullptr),
    named(165, 0xE010, 0xB1, nullptr),
    named(166, 0xE024, 0xB2, nullptr),
    named(183, 0x64, 0x7C, "F13"),
    named(184, 0x65, 0x7D, "F14"),
    named(185, 0x66, 0x7E, "F15"),
    named(186, 0x67, 0x7F, "F16"),
    named(187, 0x68, 0x80, "F17"),
    named(188, 0x69, 0x81, "F18"),
    named(189, 0x6A, 0x82, "F19"),
    named(190, 0x6B, 0x83, "F20"),
    named(191, 0x6C, 0x84, "F21"),
    named(192, 0x6D, 0x85, "F22"),
    named(193, 0x6E, 0x86, "F23"),
    named(194, 0x76, 0x87, "F24"),
};

// Keysyms whose meaning fixes the virtual key wherever the layout puts them.
struct KeysymKey {
    std::uint32_t keysym;
    // The code reported for the keysym, whichever physical key carries it.
    std::uint8_t virtual_key;
};
// Several keysyms share one code (Tab and ISO_Left_Tab, Alt_R and ISO_Level3_Shift), so a layout
// that puts either of them on a key yields the same virtual key.
constexpr KeysymKey BY_KEYSYM[] = {
    {XK_Escape, 0x1B},
    {XK_BackSpace, 0x08},
    {XK_Tab, 0x09},
    {XK_ISO_Left_Tab, 0x09},
    {XK_Return, 0x0D},
    {XK_space, 0x20},
    {XK_Caps_Lock, 0x14},
    {XK_Shift_L, 0xA0},
    {XK_Shift_R, 0xA1},
    {XK_Control_L, 0xA2},
    {XK_Control_R, 0xA3},
    {XK_Alt_L, 0xA4},
    {XK_Alt_R, 0xA5},
    {XK_ISO_Level3_Shift, 0xA5},
    {XK_Super_L, 0x5B},
    {XK_Super_R, 0x5C},
    {XK_Menu, 0x5D},
    {XK_Num_Lock, 0x90},
    {XK_Scroll_Lock, 0x91},
    {XK_Pause, 0x13},
    {XK_Print, 0x2C},
    {XK_Home, 0x24},
    {XK_End, 0x23},
    {XK_Prior, 0x21},
    {XK_Next, 0x22},
    {XK_Left, 0x25},
    {XK_Up, 0x26},
    {XK_Right, 0x27},
    {XK_Down, 0x28},
    {XK_Insert, 0x2D},
    {XK_Delete, 0x2E},
    {XF86XK_AudioMute, 0xAD},
    {XF86XK_AudioLowerVolume, 0xAE},
    {XF86XK_AudioRaiseVolume, 0xAF},
    {XF86XK_AudioNext, 0xB0},
    {XF86XK_AudioPrev, 0xB1},
    {XF86XK_AudioStop, 0xB2},
    {XF86XK_AudioPlay, 0xB3},
};

// A linear scan of KEYS in table order; it returns null when no entry matches.
const PcKey* find(auto&& matches) {
    for (const auto& key : KEYS)
        if (matches(key)) return &key;
    return nullptr;
}

}  // namespace

const PcKey* pc_key_by_evdev(std::uint32_t evdev) {
    return find([&](const PcKey& key) { return key.evdev == evdev; });
}

const PcKey* pc_key_by_scan(std::uint8_t scan, bool extended) {
    // For an extended key, 0xE0 goes into the high byte: scan 0x1C gives 0x001C (Enter) when plain
    // and 0xE01C (Num Enter) when extended.
    std::uint16_t wanted = std::uint16_t(scan | (extended ? 0xE000 : 0));
    return find([&](const PcKey& key) { return key.scan == wanted; });
}

const PcKey* pc_key_by_virtual_key(std::uint32_t virtual_key) {
    // Codes 0x10, 0x11 and 0x12 become 0xA0, 0xA2 and 0xA4. For example, 0x11 gives 0xA0 + 1 × 2 =
    // 0xA2, the Ctrl entry.
    if (virtual_key >= 0x10 && virtual_key <= 0x12) virtual_key = 0xA0 + (virtual_key - 0x10) * 2;
    return find([&](const PcKey& key) { return key.virtual_key == virtual_key; });
}

std::uint32_t virtual_key_for_x_key(std::uint32_t x_keycode, std::uint32_t keysym) {
    // Lower and upper case give the same code, so XK_q and XK_Q both give 'Q'.
    if (keysym >= XK_a && keysym <= XK_z) return 'A' + (keysym - XK_a);
    if (keysym >= XK_A && keysym <= XK_Z) return 'A' + (keysym - XK_A);
    // The keysyms F1 to F24 run in sequence, so XK_F13 gives 0x70 + 12 = 0x7C.
    if (keysym >= XK_F1 && keysym <= XK_F24) return 0x70 + (keysym - XK_F1);
    for (const auto& entry : BY_KEYSYM)
        if (entry.keysym == keysym) return entry.virtual_key;
    // X key codes are evdev codes plus 8, so anything below 8 has no evdev code, and this check
    // keeps the subtraction from wrapping.
    if (x_keycode < 8) return 0;
    // The positional fallback: X key code 59 gives evdev 51 and so 0xBC, whatever character the
    // layout puts there. Keys missing from the table give 0.
    const PcKey* key = pc_key_by_evdev(x_keycode - 8);
    return key ? key->virtual_key : 0;
}

}  // namespace qm::os::linux_keys
