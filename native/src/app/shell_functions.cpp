/*
 * Implements the functions the page calls by name: window controls and queries, event listening
 * and emitting, opening URLs and revealing files, and app facts. The constructor fills m_bodies, a
 * map from call name to a body that takes parsed Args. handle looks the name up and turns the
 * body's Result into resolve or reject on the call's responder. Window functions are registered
 * through add_window, which prefixes their names and checks the optional label before the body
 * runs.
 */
#include "app/shell_functions.h"

#include <QApplication>
#include <QWebEngineView>
#include <QWindow>
#include <filesystem>

#include "app/page_announcer.h"
#include "app/page_bridge.h"
#include "os/desktop_opener.h"
#include "os/linux/main_window_widget.h"
#include "shell/opener_rules.h"

namespace qm::app {

using os::DesktopOpener;
using os::linux_shell::MainWindowWidget;

namespace {

Json size_json(const QSize& size, qreal scale) {
    // Sizes are multiplied by the device pixel ratio and truncated to whole numbers. For example,
    // 800 by 600 at 1.25 gives 1000 by 750, and a width of 801 gives 1001.
    return Json{{"width", std::int64_t(size.width() * scale)}, {"height", std::int64_t(size.height() * scale)}};
}

Json position_json(const QPoint& point, qreal scale) {
    return Json{{"x", std::int64_t(point.x() * scale)}, {"y", std::int64_t(point.y() * scale)}};
}

}  // namespace

ShellFunctions::ShellFunctions(const Manifest& manifest, MainWindowWidget& window, PageBridge& bridge,
                               DesktopOpener& opener, RevealRoots reveal_roots)
    : m_manifest(manifest),
      m_window(window),
      m_bridge(bridge),
      m_opener(opener),
      m_reveal_roots(std::move(reveal_roots)) {
    add_window_functions();
    add_window_queries();
    add_other_functions();
}

bool ShellFunctions::handle(PageCall& call) {
    auto it = m_bodies.find(call.name);
    // False means no body here knows the name; the responder is not used then.
    if (it == m_bodies.end()) return false;
    Args args(call.name, call.payload);
    // Every known call is answered once: resolved with the body's value, or rejected with its
    // error.
    auto result = it->second(args);
    if (result)
        call.responder->resolve(std::move(*result));
    else
        call.responder->reject(std::move(result).error());
    return true;
}

void ShellFunctions::add_window(const std::string& fn, Body body) {
    // Registered as "plugin:window|" plus the short name, for example "plugin:window|minimize".
    m_bodies.emplace("plugin:window|" + fn, [this, body = std::move(body)](const Args& args) -> Result<Json> {
        auto label = QM_TRY(args.optional("label", json_read::as_string));
        // A missing label is accepted. A label other than the window's own fails before the body
        // runs.
        if (label && QString::fromStdString(*label) != m_window.label()) return fail("window not found");
        return body(args);
    });
}

void ShellFunctions::add_window_functions() {
    MainWindowWidget& w = m_window;
    add_window("minimize", [&w](const Args&) -> Result<Json> {
        w.showMinimized();
        return nullptr;
    });
    auto toggle = [&w](const Args&) -> Result<Json> {
        // A maximized window goes back to normal and any other is maximized. Both toggle names
        // share this one body.
        w.isMaximized() ? w.showNormal() : w.showMaximized();
        return nullptr;
    };
    add_window("toggle_maximize", toggle);
    add_window("internal_toggle_maximize", toggle);
    add_window("close", [&w](const Args&) -> Result<Json> {
        w.close();
        return nullptr;
    });
    add_window("start_dragging", [&w](const Args&) -> Result<Json> {
        // Fails when the window has no native handle yet or the system refuses the move, so the
        // page gets an error instead of nothing happening.
        if (!w.windowHandle() || !w.windowHandle()->startSystemMove()) return fail("dragging is not possible now");
        return nullptr;
    });
    add_window("set_focus", [&w](const Args&) -> Result<Json> {
        w.raise();
        w.activateWindow();
        return nullptr;
    });
    add_window("set_fullscreen", [&w](const Args& args) -> Result<Json> {
        bool on = QM_TRY(args.boolean("value"));
        // Only the full-screen bit changes; any maximized or minimized bits in the state are kept.
        if (on)
            w.setWindowState(w.windowState() | Qt::WindowFullScreen);
        else
            w.setWindowState(w.windowState() & ~Qt::WindowFullScreen);
        return nullptr;
    });
    add_window("set_theme", [&w](const Args& args) -> Result<Json> {
        auto theme = QM_TRY(args.optional("value", json_read::as_string));
        // An absent value passes an empty QString to set_theme. A present value other than light
        // or dark is rejected.
        if (theme && *theme != "light" && *theme != "dark") return fail("unknown theme");
        w.set_theme(theme ? QString::fromStdString(*theme) : QString());
        return nullptr;
    });
    // The desktop draws no material behind the window here; the page's look does not depend on it.
    add_window("set_effects", [](const Args&) -> Result<Json> { return nullptr; });
    add_window("request_user_attention", [&w](const Args& args) -> Result<Json> {
        auto kind = QM_TRY(args.optional("value", json_read::as_u32));
        // Any given attention kind leads to the same alert. Only whether a value was given
        // matters, not the number itself.
        if (kind) QApplication::alert(&w);
        return nullptr;
    });
}

void ShellFunctions::add_window_queries() {
    MainWindowWidget& w = m_window;
    // Helper for yes-or-no queries: the read function's bool becomes the JSON result.
    auto flag = [this](const std::string& fn, std::function<bool()> read) {
        add_window(fn, [read = std::move(read)](const Args&) -> Result<Json> { return read(); });
    };
    flag("is_maximized", [&w] { return w.isMaximized(); });
    flag("is_minimized", [&w] { return w.isMinimized(); });
    flag("is_fullscreen", [&w] { return w.isFullScreen(); });
    flag("is_focused", [&w] { return w.isActiveWindow(); });
    flag("is_visible", [&w] { return w.isVisible(); });
    flag("is_enabled", [&w] { return w.isEnabled(); });
    flag("is_decorated", [&w] { return !(w.windowFlags() & Qt::FramelessWindowHint); });
    // These capabilities are answered as constants and are not read from the window.
    flag("is_resizable", [] { return true; });
    flag("is_maximizable", [] { return true; });
    flag("is_minimizable", [] { return true; });
    flag("is_closable", [] { return true; });
    flag("is_always_on_top", [] { return false; });
    add_window("theme", [&w](const Args&) -> Result<Json> { return w.theme().toStdString(); });
    add_window("title", [&w](const Args&) -> Result<Json> { return w.windowTitle().toStdString(); });
    // The raw device pixel ratio, for example 1.5, is also the factor applied to the sizes and
    // positions below.
    add_window("scale_factor", [&w](const Args&) -> Result<Json> { return w.devicePixelRatioF(); });
    add_window("inner_size", [&w](const Args&) -> Result<Json> { return size_json(w.size(), w.devicePixelRatioF()); });
    // frameGeometry includes the window frame, whereas inner_size uses the widget's own size.
    add_window("outer_size", [&w](const Args&) -> Result<Json> {
        return size_json(w.frameGeometry().size(), w.devicePixelRatioF());
    });
    add_window("inner_position", [&w](const Args&) -> Result<Json> {
        return position_json(w.geometry().topLeft(), w.devicePixelRatioF());
    });
    add_window("outer_position",
               [&w](const Args&) -> Result<Json> { return position_json(w.pos(), w.devicePixelRatioF()); });
}

void ShellFunctions::add_other_functions() {
    m_bodies.emplace("plugin:event|listen", [this](const Args& args) -> Result<Json> {
        auto event = QM_TRY(args.string("event"));
        // Whatever listen returns becomes the answer. unlisten then takes the event name and the
        // u32 eventId.
        return QM_TRY(m_bridge.listeners().listen(event));
    });
    m_bodies.emplace("plugin:event|unlisten", [this](const Args& args) -> Result<Json> {
        auto event = QM_TRY(args.string("event"));
        auto id = QM_TRY(args.u32("eventId"));
        m_bridge.listeners().unlisten(event, id);
        return nullptr;
    });
    auto emit_to_page = [this](const Args& args) -> Result<Json> {
        auto event = QM_TRY(args.string("event"));
        // The name is checked before anything else, so an invalid name reaches neither the screen
        // reader nor the page.
        if (!is_valid_event_name(event)) return fail("invalid event name");
        // The payload may be absent, and it then goes on as JSON null.
        auto payload = QM_TRY(args.optional("payload", [](const Json& v) -> Result<Json> { return v; }));
        // The shell listens too: what the page asks to have said goes to the screen reader.
        if (event == announce_event) announce(*m_window.view(), announcement_from(payload.value_or(nullptr)));
        // emit and emit_to both land here; the target of emit_to is never read.
        m_bridge.emit_event(event, page_json(payload.value_or(nullptr)));
        return nullptr;
    };
    m_bodies.emplace("plugin:event|emit", emit_to_page);
    m_bodies.emplace("plugin:event|emit_to", emit_to_page);
    m_bodies.emplace("plugin:opener|open_url", [this](const Args& args) -> Result<Json> {
        auto url = QM_TRY(args.string("url"));
        // Only URLs the opener scope allows are opened. A mailto URL is first passed through
        // mailto_without_attachments.
        if (!opener_scope_allows(url)) return fail("url not allowed: " + url);
        QM_TRY_VOID(m_opener.open_url(mailto_without_attachments(url)));
        return nullptr;
    });
    m_bodies.emplace("plugin:opener|reveal_item_in_dir", [this](const Args& args) -> Result<Json> {
        std::string path = QM_TRY(args.string("path"));
        std::vector<std::filesystem::path> roots =
            m_reveal_roots ? m_reveal_roots() : std::vector<std::filesystem::path>{};
        // Two fallible steps: revealable_path checks the path against the roots, then the opener
        // shows the file. Either failure rejects the call.
        QM_TRY_VOID(m_opener.reveal_file(QM_TRY(revealable_path(path, roots))));
        return nullptr;
    });
    m_bodies.emplace("plugin:app|version", [this](const Args&) -> Result<Json> { return m_manifest.version; });
    m_bodies.emplace("plugin:app|identifier", [this](const Args&) -> Result<Json> { return m_manifest.identifier; });
    // Reports the version of the Qt library in use, as given by qVersion().
    m_bodies.emplace("plugin:app|shell_version", [](const Args&) -> Result<Json> { return std::string(qVersion()); });
    m_bodies.emplace("plugin:app|supports_multiple_windows", [](const Args&) -> Result<Json> { return false; });
#ifndef NDEBUG
    // Debug builds only. A second call while a tools page is attached does nothing, and the tools
    // view deletes itself when it is closed.
    m_bodies.emplace("plugin:webview|internal_toggle_devtools", [this](const Args&) -> Result<Json> {
        auto* page = m_window.view()->page();
        if (page->devToolsPage()) return nullptr;
        auto* tools = new QWebEngineView();
        tools->setAttribute(Qt::WA_DeleteOnClose);
        page->setDevToolsPage(tools->page());
        tools->resize(900, 700);
        tools->show();
        return nullptr;
    });
#endif
}

}  // namespace qm::app
