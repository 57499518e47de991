// Over its own xcb connection, opened on first use: xcb answers a vanished window with an error
// value, where Xlib would call a process-wide error handler.
#include "os/linux/x11_window_lookup.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qm::os {

namespace {

// xcb replies and errors are malloc'd buffers that the caller frees; this alias releases them on
// every return path.
template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
Owned<Reply> own(Reply* reply) {
    return Owned<Reply>(reply, &std::free);
}

// Each Latin-1 byte is the code point of the same value: bytes below 0x80 are copied, and the rest
// become two bytes, so 0xE9 turns into 0xC3 0xA9.
std::string latin1_to_utf8(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Each public method takes the mutex, rejects handles that cannot be X windows, and reconnects if
// needed before asking the server.
class X11WindowLookup : public WindowLookup {
public:
    ~X11WindowLookup() override {
        if (m_connection) xcb_disconnect(m_connection);
    }

    // A window that does not exist makes the server answer with an error and no reply, so only an
    // existing window gives true.
    bool is_window(std::int64_t handle) override {
        std::lock_guard lock(m_mutex);
        auto window = as_window(handle);
        if (!window || !connect()) return false;
        xcb_generic_error_t* error = nullptr;
        auto reply = own(
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, *window), &error));
        std::free(error);
        return reply != nullptr;
    }

    // Reads the window's own _NET_WM_PID first, then that of its direct children, one level deep
    // only.
    std::optional<std::uint32_t> owner_pid(std::int64_t handle) override {
        std::lock_guard lock(m_mutex);
        auto window = as_window(handle);
        if (!window || !connect()) return std::nullopt;
        if (auto pid = pid_of(*window)) return pid;
        // A window manager's frame: the application's window is one of its children.
        auto tree = own(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, *window), nullptr));
        if (!tree) return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            if (auto pid = pid_of(children[i])) return pid;
        return std::nullopt;
    }

    // Prefers _NET_WM_NAME as UTF8_STRING and falls back to WM_NAME as Latin-1 STRING, converted
    // to UTF-8. The result is empty when neither can be read.
    std::string title(std::int64_t handle) override {
        std::lock_guard lock(m_mutex);
        auto window = as_window(handle);
        if (!window || !connect()) return {};
        if (auto name = text_property(*window, atom("_NET_WM_NAME"), atom("UTF8_STRING"))) return *name;
        if (auto name = text_property(*window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING)) return latin1_to_utf8(*name);
        return {};
    }

private:
    static std::optional<xcb_window_t> as_window(std::int64_t handle) {
        // X window ids are 32 bits wide, so 0, negative values and anything above 0xFFFFFFFF, such
        // as 0x100000000, are refused.
        if (handle <= 0 || handle > 0xFFFFFFFFLL) return std::nullopt;
        return xcb_window_t(handle);
    }

    // A broken connection is dropped and a new one is opened, and the atom cache is cleared with
    // it. A failed connect is kept only until the next call, which retries it.
    bool connect() {
        if (m_connection && xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
        if (!m_connection) {
            m_connection = xcb_connect(nullptr, nullptr);
            m_atoms.clear();
        }
        return !xcb_connection_has_error(m_connection);
    }

    // Linear lookup in a small cache. Interning with only_if_exists 0 creates the atom when
    // needed, and a failed request yields XCB_ATOM_NONE without being cached, so it is retried
    // next time.
    xcb_atom_t atom(const std::string& name) {
        for (const auto& [known, value] : m_atoms)
            if (known == name) return value;
        auto reply = own(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, name.size(), name.c_str()), nullptr));
        xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        if (reply) m_atoms.emplace_back(name, value);
        return value;
    }

    std::optional<std::uint32_t> pid_of(xcb_window_t window) {
        auto cookie = xcb_get_property(m_connection, 0, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1);
        auto reply = own(xcb_get_property_reply(m_connection, cookie, nullptr));
        // _NET_WM_PID must be a 32-bit CARDINAL with at least one value; anything else counts as
        // no pid.
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    }

    std::optional<std::string> text_property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        // XCB_ATOM_NONE here means interning the atom failed.
        if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE) return std::nullopt;
        // 4096 units of 32 bits: far more than a title shows.
        auto cookie = xcb_get_property(m_connection, 0, window, property, type, 0, 4096);
        auto reply = own(xcb_get_property_reply(m_connection, cookie, nullptr));
        // The property must have exactly the requested type and 8-bit format; for format 8 the
        // value length is in bytes.
        if (!reply || reply->type != type || reply->format != 8) return std::nullopt;
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
        return std::string(bytes, std::size_t(xcb_get_property_value_length(reply.get())));
    }

    // Guards the connection and the atom cache, which all the methods share.
    std::mutex m_mutex;
    xcb_connection_t* m_connection = nullptr;
    std::vector<std::pair<std::string, xcb_atom_t>> m_atoms;
};

}  // namespace

// Opens no connection until the first query.
std::unique_ptr<WindowLookup> make_x11_window_lookup() { return std::make_unique<X11WindowLookup>(); }

}  // namespace qm::os
