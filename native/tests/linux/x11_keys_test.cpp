/*
 * Tests two parts of X11 keyboard handling. virtual_key_for_x_key turns an X keycode and its
 * keysym into a virtual key. Letters and modifiers follow the keysym, while digit-row, punctuation
 * and keypad keys follow the physical keycode. The key-name tables built for a named layout give
 * readable names and scan codes that follow that layout.
 */
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "input/keys/key_name.h"
#include "os/linux/pc_keys.h"
#include "os/linux/xkb_key_names.h"

namespace {

using qm::os::linux_keys::virtual_key_for_x_key;

// Each case pairs a physical X keycode with the keysym the active layout gives it. The AZERTY row
// shows that letters follow the keysym: keycode 24 carrying a still gives 'A'. The ampersand and
// odiaeresis rows show that digit and punctuation keys follow their position. Caps Lock sending
// Control_L yields left Ctrl. Keycode 3 lies below the lowest X keycode, 8, so it and the unmapped
// 250 both yield 0.
TEST(X11KeyCodes, MappingTable) {
    struct Case {
        const char* name;
        std::uint32_t x_keycode;
        std::uint32_t keysym;
        std::uint32_t virtual_key;
    };
    const Case cases[] = {
        {"letter", 38, XK_a, 'A'},
        {"letter where an AZERTY layout puts it", 24, XK_a, 'A'},
        {"digit row by position", 10, XK_ampersand, '1'},
        {"left Shift", 50, XK_Shift_L, 160},
        {"right Shift", 62, XK_Shift_R, 161},
        {"left Ctrl", 37, XK_Control_L, 162},
        {"right Ctrl", 105, XK_Control_R, 163},
        {"left Alt", 64, XK_Alt_L, 164},
        {"AltGr", 108, XK_ISO_Level3_Shift, 165},
        {"Caps Lock turned into Ctrl keeps the meaning", 66, XK_Control_L, 162},
        {"keypad 7 with Num Lock off is still the keypad key", 79, XK_KP_Home, 0x67},
        {"keypad divide", 106, XK_KP_Divide, 0x6F},
        {"keypad Enter", 104, XK_KP_Enter, 0x0D},
        {"semicolon by position", 47, XK_odiaeresis, 0xBA},
        {"102nd key", 94, XK_less, 0xE2},
        {"F1", 67, XK_F1, 0x70},
        {"F12", 96, XK_F12, 0x7B},
        {"Left arrow", 113, XK_Left, 0x25},
        {"Page Down", 117, XK_Next, 0x22},
        {"Windows key", 133, XK_Super_L, 0x5B},
        {"menu key", 135, XK_Menu, 0x5D},
        {"Escape", 9, XK_Escape, 0x1B},
        {"space", 65, XK_space, 0x20},
        {"Pause", 127, XK_Pause, 0x13},
        {"unknown key", 250, 0, 0},
        {"below the X range", 3, 0, 0},
    };
    // The case name is streamed into each failure so the failing row can be told apart.
    for (const auto& c : cases) EXPECT_EQ(virtual_key_for_x_key(c.x_keycode, c.keysym), c.virtual_key) << c.name;
}

// The generic and left Ctrl codes share the name "Ctrl", while right-hand modifiers are named
// "Right ...". The codes in the second loop must have no name at all, including 65539, which lies
// past 16 bits.
TEST(X11KeyNames, UsLayout) {
    auto names = qm::os::make_key_names_for_layout("us");
    ASSERT_TRUE(names);
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x41, "A"},           {0x5A, "Z"},         {0x31, "1"},
        {0xBA, ";"},           {0xBF, "/"},         {0xC0, "`"},
        {0xDE, "'"},           {0x20, "Space"},     {0x0D, "Enter"},
        {0x1B, "Esc"},         {0x08, "Backspace"}, {0x10, "Shift"},
        {0xA1, "Right Shift"}, {0x11, "Ctrl"},      {0xA2, "Ctrl"},
        {0xA3, "Right Ctrl"},  {0x12, "Alt"},       {0xA5, "Right Alt"},
        {0x25, "Left"},        {0x64, "Num 4"},     {0x22, "Page Down"},
        {0x6F, "Num /"},       {0x6A, "Num *"},     {0x2C, "Prnt Scrn"},
        {0x90, "Num Lock"},    {0x13, "Pause"},     {0x5B, "Left Windows"},
        {0x5D, "Application"}, {0x70, "F1"},        {0x87, "F24"},
        {0x2E, "Delete"},      {0x6E, "Num Del"},
    };
    for (auto [code, expected] : cases)
        EXPECT_EQ(qm::key_name(*names, code), std::optional<std::string>(expected)) << std::hex << code;
    for (std::uint32_t code : {0x00u, 0x01u, 0x07u, 0xADu, 0xFFu, 65539u})
        EXPECT_EQ(qm::key_name(*names, code), std::nullopt) << std::hex << code;
}

// With the German layout, the character keys take that layout's scan codes and labels, while Ctrl
// keeps its usual name.
TEST(X11KeyNames, CharacterKeysFollowTheLayout) {
    auto names = qm::os::make_key_names_for_layout("de");
    ASSERT_TRUE(names);
    // Y and Z swap places; the key right of L carries Ö.
    EXPECT_EQ(names->scan_code('Y'), 0x2Cu);
    EXPECT_EQ(names->scan_code('Z'), 0x15u);
    // Under "de", code 0xBA is named after the character the layout puts there, whereas under "us"
    // the same code reads ";".
    const std::pair<std::uint32_t, const char*> cases[] = {{'Y', "Y"}, {'Z', "Z"}, {0xBA, "Ö"}, {0x11, "Ctrl"}};
    for (auto [code, expected] : cases)
        EXPECT_EQ(qm::key_name(*names, code), std::optional<std::string>(expected)) << std::hex << code;
}

}  // namespace
