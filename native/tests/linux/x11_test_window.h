/*
 * Opens a separate X connection and creates a 64x64 window on the first screen's root; the window
 * is never mapped. _NET_WM_PID is set only when a pid is given, and _NET_WM_NAME is always set as
 * a UTF-8 string. The constructor and close both finish with a server round trip, so other
 * connections see the change as soon as they return. The destructor closes the window and then
 * disconnects. id keeps the number after close, so a test can ask about a window that is gone.
 */
#pragma once
// A top-level window made by the test itself, claiming whatever owner and title the test gives.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace qm::test {

class TestWindow {
public:
    TestWindow(std::optional<std::uint32_t> pid, const std::string& title) {
        m_connection = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        // The id is kept apart from m_window because close clears m_window, and label and id must
        // still name the destroyed window.
        m_window = m_id = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 64, 64, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        if (pid)
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                                32, 1, &*pid);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                            std::uint32_t(title.size()), title.data());
        xcb_flush(m_connection);
        // The focus query serves only as a round trip: once its reply arrives, the server has
        // handled every earlier request. The reply itself is freed unread.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~TestWindow() {
        close();
        xcb_disconnect(m_connection);
    }
    void close() {
        // The guard lets close run twice, as it does when a test closes the window and the
        // destructor runs later.
        if (!m_window) return;
        xcb_destroy_window(m_connection, m_window);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        m_window = 0;
    }
    std::uint32_t id() const { return m_id; }
    // The label has the form "window:<id>:0", the form the capture and stream commands take as a
    // window label.
    std::string label() const { return "window:" + std::to_string(m_id) + ":0"; }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr);
        // A failed intern yields atom 0 rather than a null dereference.
        xcb_atom_t value = reply ? reply->atom : 0;
        std::free(reply);
        return value;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = 0;
    std::uint32_t m_id = 0;
};

}  // namespace qm::test
