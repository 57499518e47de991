/*
 * Translates between virtual-key codes, PC scan codes and the names a keyboard layout shows, using
 * xkbcommon and the pc_keys table. make_key_names first tries the X server's keymap over a private
 * xcb connection that it keeps, and falls back to the default rules when no display answers.
 * make_key_names_for_layout compiles a named layout once and never refreshes it. The table
 * supplies each key's scan code, evdev code and English name, while xkbcommon decides which
 * character a key carries and where each letter sits.
 */
#include "os/linux/xkb_key_names.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "os/linux/pc_keys.h"

namespace qm::os {

namespace {

using linux_keys::PcKey;

// One overload per xkbcommon type lets the three unique_ptr aliases below share a single deleter
// type.
struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
using Keymap = std::unique_ptr<xkb_keymap, KeymapDeleter>;
using State = std::unique_ptr<xkb_state, KeymapDeleter>;
using Context = std::unique_ptr<xkb_context, KeymapDeleter>;

// xkb keycodes are evdev codes plus 8, the X keycode convention: evdev 30 becomes keycode 38.
constexpr std::uint32_t XKB_OFFSET = 8;

// The keysym on the first level of a key in the state's active layout.
xkb_keysym_t first_level_keysym(xkb_keymap* keymap, xkb_state* state, std::uint32_t evdev) {
    // An invalid layout index falls back to the first layout. Level 0 is the unshifted symbol, and
    // a key with no symbols there yields XKB_KEY_NoSymbol.
    xkb_keycode_t keycode = evdev + XKB_OFFSET;
    xkb_layout_index_t layout = xkb_state_key_get_layout(state, keycode);
    if (layout == XKB_LAYOUT_INVALID) layout = 0;
    const xkb_keysym_t* syms = nullptr;
    int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, 0, &syms);
    return count > 0 ? syms[0] : XKB_KEY_NoSymbol;
}

// Owns its context, keymap and state, plus the xcb connection when one was given, which the
// destructor closes.
class XkbKeyNames : public KeyNames {
public:
    // With an X connection the keymap and state are fetched anew before each question, so a layout
    // switch shows at once; a failed fetch keeps the previous ones.
    XkbKeyNames(Context context, Keymap keymap, State state, xcb_connection_t* x)
        : m_context(std::move(context)), m_keymap(std::move(keymap)), m_state(std::move(state)), m_x(x) {}
    ~XkbKeyNames() override {
        if (m_x) xcb_disconnect(m_x);
    }

    // Answers 0 when neither the layout search nor the table knows the key. For example, on a
    // layout that puts z where the US layout has y, 'Z' yields the scan code of that key.
    std::uint32_t scan_code(std::uint32_t virtual_key) override {
        refresh();
        const PcKey* key = nullptr;
        // Letters sit where the layout puts them.
        if (virtual_key >= 'A' && virtual_key <= 'Z') key = key_with_letter(virtual_key);
        if (!key) key = linux_keys::pc_key_by_virtual_key(virtual_key);
        return key ? key->scan : 0;
    }

    std::optional<std::string> name(std::uint8_t scan, bool extended) override {
        const PcKey* key = linux_keys::pc_key_by_scan(scan, extended);
        if (!key) return std::nullopt;
        // Keys without a character take their table name and skip the keymap refresh.
        if (!key->character) return key->name ? std::optional<std::string>(key->name) : std::nullopt;
        refresh();
        // Upper-casing makes letter keys read as capitals: the keysym a gives "A".
        xkb_keysym_t keysym = xkb_keysym_to_upper(first_level_keysym(m_keymap.get(), m_state.get(), key->evdev));
        char text[16] = {};
        // xkb_keysym_to_utf8 counts the terminating NUL, so 1 means empty text, 0 means no
        // character and -1 means the buffer was too small; all of these fall under the check
        // below.
        int size = xkb_keysym_to_utf8(keysym, text, sizeof text);
        // Dead keys and keys without a character have no name here.
        if (size <= 1 || static_cast<unsigned char>(text[0]) < 0x20) return std::nullopt;
        return std::string(text);
    }

private:
    // Scans evdev codes 1 to 247 in order, and the first key whose unshifted keysym matches and
    // that the table knows wins. XKB_KEY_a + offset works because the keysyms a to z are
    // contiguous.
    const PcKey* key_with_letter(std::uint32_t virtual_key) {
        xkb_keysym_t wanted = XKB_KEY_a + (virtual_key - 'A');
        for (std::uint32_t evdev = 1; evdev < 248; ++evdev) {
            if (first_level_keysym(m_keymap.get(), m_state.get(), evdev) != wanted) continue;
            if (const PcKey* key = linux_keys::pc_key_by_evdev(evdev)) return key;
        }
        return nullptr;
    }

    // Swaps in the new keymap and state only when the device id, the keymap and the state were all
    // obtained; without a connection it does nothing.
    void refresh() {
        if (!m_x) return;
        std::int32_t device = xkb_x11_get_core_keyboard_device_id(m_x);
        if (device < 0) return;
        Keymap keymap(xkb_x11_keymap_new_from_device(m_context.get(), m_x, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!keymap) return;
        State state(xkb_x11_state_new_from_device(keymap.get(), m_x, device));
        if (!state) return;
        m_keymap = std::move(keymap);
        m_state = std::move(state);
    }

    Context m_context;
    Keymap m_keymap;
    State m_state;
    // Null for keymaps built from names, which never refresh.
    xcb_connection_t* m_x;
};

// Rule-name fields left null are filled by xkbcommon's defaults, so a null `layout` means the
// system's default layout.
std::unique_ptr<KeyNames> from_names(Context context, const char* layout) {
    xkb_rule_names names{};
    names.layout = layout;
    Keymap keymap(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return nullptr;
    State state(xkb_state_new(keymap.get()));
    if (!state) return nullptr;
    return std::make_unique<XkbKeyNames>(std::move(context), std::move(keymap), std::move(state), nullptr);
}

// Takes the context by reference and moves it only on success, so after a failure the caller still
// owns it for the fallback in make_key_names.
std::unique_ptr<KeyNames> from_x_server(Context& context) {
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        xcb_disconnect(x);
        return nullptr;
    }
    std::uint16_t major = 0, minor = 0;
    std::uint8_t event = 0, error = 0;
    std::int32_t device = -1;
    // The XKB extension must be set up before the device id is asked for; if setup fails, `device`
    // stays -1 and no keymap is built.
    if (xkb_x11_setup_xkb_extension(x, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor, &event, &error))
        device = xkb_x11_get_core_keyboard_device_id(x);
    Keymap keymap(device >= 0 ? xkb_x11_keymap_new_from_device(context.get(), x, device, XKB_KEYMAP_COMPILE_NO_FLAGS)
                              : nullptr);
    State state(keymap ? xkb_x11_state_new_from_device(keymap.get(), x, device) : nullptr);
    // Any failure along the chain closes the connection before returning null.
    if (!state) {
        xcb_disconnect(x);
        return nullptr;
    }
    return std::make_unique<XkbKeyNames>(std::move(context), std::move(keymap), std::move(state), x);
}

}  // namespace

std::unique_ptr<KeyNames> make_key_names() {
    Context context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context) return nullptr;
    // A display is preferred because its keymap follows layout switches; without one, the default
    // rules are compiled.
    if (auto names = from_x_server(context)) return names;
    return from_names(std::move(context), nullptr);
}

std::unique_ptr<KeyNames> make_key_names_for_layout(const std::string& layout) {
    Context context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context) return nullptr;
    return from_names(std::move(context), layout.c_str());
}

}  // namespace qm::os
