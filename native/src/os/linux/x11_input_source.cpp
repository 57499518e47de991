#include "os/linux/x11_input_source.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/key_code.h"
#include "os/linux/pc_keys.h"

namespace qm::os {

namespace {

template <class T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

std::uint32_t mouse_code_for_button(std::uint32_t button) {
    switch (button) {
        case 2:
            return MOUSE_MIDDLE;
        case 8:
            return MOUSE_EXTRA_1;
        case 9:
            return MOUSE_EXTRA_2;
        default:
            return 0;
    }
}

class X11InputConnection : public InputConnection {
public:
    X11InputConnection(xcb_connection_t* connection, xcb_window_t root, std::uint8_t xi_opcode, int wake)
        : m_connection(connection), m_root(root), m_xi_opcode(xi_opcode), m_wake(wake) {
        load_keyboard_mapping();
    }
    ~X11InputConnection() override {
        xcb_disconnect(m_connection);
        ::close(m_wake);
    }

    bool wait(std::vector<RawInput>& out, std::optional<std::chrono::milliseconds> timeout) override;
    std::optional<bool> is_down(std::uint32_t code) override;
    // X11 keeps no privilege barrier between clients' input: the raw events keep coming whichever
    // window has the focus, so there is nothing to warn about.
    std::optional<bool> watch_foreground() override { return std::nullopt; }
    void quit() override {
        m_quit.store(true);
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_wake, &one, sizeof one);
    }

private:
    void load_keyboard_mapping();
    void take(xcb_generic_event_t* event, std::vector<RawInput>& out);
    std::optional<bool> button_down(std::uint32_t code);

    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    std::uint8_t m_xi_opcode;
    int m_wake;
    std::atomic<bool> m_quit{false};
    // Virtual key of every X key code under the current keyboard mapping.
    std::array<std::uint32_t, 256> m_virtual_keys{};
};

void X11InputConnection::load_keyboard_mapping() {
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    std::uint8_t first = setup->min_keycode;
    std::uint8_t count = setup->max_keycode - first + 1;
    auto cookie = xcb_get_keyboard_mapping(m_connection, first, count);
    XcbReply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(m_connection, cookie, nullptr));
    const xcb_keysym_t* syms = reply ? xcb_get_keyboard_mapping_keysyms(reply.get()) : nullptr;
    int per_key = reply ? reply->keysyms_per_keycode : 0;
    for (unsigned keycode = 0; keycode < 256; ++keycode) {
        std::uint32_t keysym = 0;
        if (syms && per_key > 0 && keycode >= first && keycode < unsigned(first) + count)
            keysym = syms[(keycode - first) * per_key];
        m_virtual_keys[keycode] = linux_keys::virtual_key_for_x_key(keycode, keysym);
    }
}

void X11InputConnection::take(xcb_generic_event_t* event, std::vector<RawInput>& out) {
    std::uint8_t type = event->response_type & 0x7F;
    if (type == XCB_MAPPING_NOTIFY) {
        if (reinterpret_cast<xcb_mapping_notify_event_t*>(event)->request == XCB_MAPPING_KEYBOARD)
            load_keyboard_mapping();
        return;
    }
    if (type != XCB_GE_GENERIC) return;
    auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
    if (generic->extension != m_xi_opcode) return;
    auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
    switch (generic->event_type) {
        case XCB_INPUT_RAW_KEY_PRESS:
        case XCB_INPUT_RAW_KEY_RELEASE:
            if (std::uint32_t vk = raw->detail < 256 ? m_virtual_keys[raw->detail] : 0)
                out.push_back(RawInput::key(vk, generic->event_type == XCB_INPUT_RAW_KEY_PRESS));
            break;
        case XCB_INPUT_RAW_BUTTON_PRESS:
        case XCB_INPUT_RAW_BUTTON_RELEASE:
            if (std::uint32_t code = mouse_code_for_button(raw->detail))
                out.push_back(RawInput::key(code, generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS));
            break;
        default:
            break;
    }
}

bool X11InputConnection::wait(std::vector<RawInput>& out, std::optional<std::chrono::milliseconds> timeout) {
    auto deadline =
        timeout ? std::chrono::steady_clock::now() + *timeout : std::chrono::steady_clock::time_point::max();
    for (;;) {
        if (m_quit.load()) return false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            take(event, out);
            std::free(event);
        }
        if (!out.empty()) return true;
        if (xcb_connection_has_error(m_connection)) return false;
        int wait_ms = -1;
        if (timeout) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return true;
            wait_ms = int(left.count());
        }
        pollfd fds[2] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_wake, POLLIN, 0}};
        int ready = ::poll(fds, 2, wait_ms);
        if (ready < 0 && errno != EINTR) return false;
    }
}

std::optional<bool> X11InputConnection::button_down(std::uint32_t code) {
    auto pointer_cookie = xcb_input_xi_get_client_pointer(m_connection, XCB_NONE);
    XcbReply<xcb_input_xi_get_client_pointer_reply_t> pointer(
        xcb_input_xi_get_client_pointer_reply(m_connection, pointer_cookie, nullptr));
    if (!pointer) return std::nullopt;
    auto cookie = xcb_input_xi_query_pointer(m_connection, m_root, pointer->deviceid);
    XcbReply<xcb_input_xi_query_pointer_reply_t> reply(xcb_input_xi_query_pointer_reply(m_connection, cookie, nullptr));
    if (!reply) return std::nullopt;
    std::uint32_t button = code == MOUSE_MIDDLE ? 2 : code == MOUSE_EXTRA_1 ? 8 : 9;
    int words = xcb_input_xi_query_pointer_buttons_length(reply.get());
    const std::uint32_t* mask = xcb_input_xi_query_pointer_buttons(reply.get());
    if (int(button / 32) >= words) return false;
    return (mask[button / 32] >> (button % 32)) & 1;
}

std::optional<bool> X11InputConnection::is_down(std::uint32_t code) {
    if (code >= MOUSE_MIDDLE && code <= MOUSE_EXTRA_2) return button_down(code);
    XcbReply<xcb_query_keymap_reply_t> reply(
        xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr));
    if (!reply) return std::nullopt;
    std::uint32_t wanted = fold_key_code(code);
    for (unsigned keycode = 8; keycode < 256; ++keycode) {
        bool held = (reply->keys[keycode / 8] >> (keycode % 8)) & 1;
        if (held && fold_key_code(m_virtual_keys[keycode]) == wanted) return true;
    }
    return false;
}

// Asks for raw key events, and button events too when `mouse` is set, on the root window.
bool select_raw_events(xcb_connection_t* connection, xcb_window_t root, bool mouse) {
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    if (mouse) mask.bits |= XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
    auto cookie = xcb_input_xi_select_events_checked(connection, root, 1, &mask.head);
    XcbReply<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
    return !error;
}

class X11InputSource : public InputSource {
public:
    Result<std::shared_ptr<InputConnection>> connect(const InputOptions& options) override;
    bool process_elevated() override { return ::geteuid() == 0; }
};

Result<std::shared_ptr<InputConnection>> X11InputSource::connect(const InputOptions& options) {
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    if (int error = xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        const char* display = std::getenv("DISPLAY");
        return fail(
            fmt::format("cannot connect to the X display \"{}\" (xcb error {})", display ? display : "", error));
    }
    auto close_with = [&](std::string text) {
        xcb_disconnect(connection);
        return fail(std::move(text));
    };
    const xcb_query_extension_reply_t* xi = xcb_get_extension_data(connection, &xcb_input_id);
    if (!xi || !xi->present) return close_with("the X server has no XInput extension");
    auto version_cookie = xcb_input_xi_query_version(connection, 2, 2);
    XcbReply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(connection, version_cookie, nullptr));
    // Raw events reach the root window whatever grabs are active from version 2.1 on.
    if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1))
        return close_with("the X server's XInput is older than 2.1");

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return close_with("the X display has no such screen");
    xcb_window_t root = screens.data->root;

    // Without the buttons the hook still works, on keys only.
    if (!(options.mouse && select_raw_events(connection, root, true)) && !select_raw_events(connection, root, false))
        return close_with("the X server refused raw key events");

    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        int code = errno;
        return close_with(fmt::format("{} (os error {})", std::strerror(code), code));
    }
    return std::make_shared<X11InputConnection>(connection, root, xi->major_opcode, wake);
}

}  // namespace

std::unique_ptr<InputSource> make_x11_input_source() { return std::make_unique<X11InputSource>(); }

}  // namespace qm::os
