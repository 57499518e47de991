#include "shell/window_geometry.h"

#include <fstream>
#include <sstream>

#include "lib/atomic_file.h"
#include "lib/json.h"
#include "lib/json_keys.h"
#include "lib/json_read.h"
#include "os/main_window.h"
#include "shell/memory_saver.h"
#include "shell/window_control.h"

namespace qm {

namespace {

// A restored window needs its top-left corner's neighbourhood on a monitor to be reachable.
constexpr std::int32_t probe_dx = 40;
constexpr std::int32_t probe_dy = 20;
constexpr std::uint32_t min_restore_width = 600;
constexpr std::uint32_t min_restore_height = 400;

std::optional<Geometry> geometry_from(const Json& x, const Json& y, const Json& w, const Json& h, const Json& max) {
    auto gx = json_read::as_i32(x);
    auto gy = json_read::as_i32(y);
    auto gw = json_read::as_u32(w);
    auto gh = json_read::as_u32(h);
    auto gm = json_read::as_bool(max);
    if (!gx || !gy || !gw || !gh || !gm) return std::nullopt;
    return Geometry{*gx, *gy, *gw, *gh, *gm};
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(text).str();
}

bool contains(const os::MonitorRect& m, std::int64_t px, std::int64_t py) {
    return px >= m.x && px < std::int64_t(m.x) + m.width && py >= m.y && py < std::int64_t(m.y) + m.height;
}

bool lands_on_a_monitor(const Geometry& g, const std::vector<os::MonitorRect>& monitors) {
    std::int64_t px = std::int64_t(g.x) + probe_dx;
    std::int64_t py = std::int64_t(g.y) + probe_dy;
    for (const auto& monitor : monitors)
        if (contains(monitor, px, py)) return true;
    return false;
}

// Sets the recorded size, then position, when they land on a monitor and are large enough; the
// window shell's failures leave the bounds it has.
void apply_bounds(os::MainWindow& window, const Geometry& geometry) {
    auto monitors = window.monitors();
    if (!monitors || monitors->empty() || !lands_on_a_monitor(geometry, *monitors)) return;
    if (geometry.w < min_restore_width || geometry.h < min_restore_height) return;
    (void)window.set_size({geometry.w, geometry.h});
    (void)window.set_position({geometry.x, geometry.y});
}

}  // namespace

std::string serialize_geometry(const Geometry& g) {
    Json record = Json::object();
    record["x"] = g.x;
    record["y"] = g.y;
    record["w"] = g.w;
    record["h"] = g.h;
    record["maximized"] = g.maximized;
    return record.dump();
}

std::optional<Geometry> parse_geometry(std::string_view text) {
    Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded()) return std::nullopt;
    if (root.is_array()) {
        if (root.size() != 5) return std::nullopt;
        return geometry_from(root[0], root[1], root[2], root[3], root[4]);
    }
    if (!root.is_object() || has_repeated_key(text)) return std::nullopt;
    for (const char* key : {"x", "y", "w", "h", "maximized"})
        if (!root.contains(key)) return std::nullopt;
    return geometry_from(root["x"], root["y"], root["w"], root["h"], root["maximized"]);
}

void capture_window_geometry(Shell& shell, const os::MainWindow& window) {
    if (window.is_minimized().value_or(false)) return;
    bool maximized = window.is_maximized().value_or(false);
    std::lock_guard lock(shell.geometry.mutex);
    auto& record = shell.geometry.value;
    if (maximized) {
        // The bounds before maximising stay, so a restore brings them back and then maximises.
        if (record) record->maximized = true;
        return;
    }
    auto position = window.outer_position();
    auto size = window.outer_size();
    if (!position || !size) return;
    record = Geometry{position->x, position->y, size->width, size->height, false};
}

void save_window_geometry(Shell& shell) {
    std::lock_guard lock(shell.geometry.mutex);
    if (!shell.geometry.value) return;
    // A failed write keeps the old file; the next close or quit tries again.
    (void)write_file_atomic(shell.data_dir / window_file_name, serialize_geometry(*shell.geometry.value));
}

void restore_window_geometry(Shell& shell, os::MainWindow& window, bool start_minimized) {
    auto text = read_text(shell.data_dir / window_file_name);
    auto geometry = text ? parse_geometry(*text) : std::nullopt;
    if (geometry) {
        apply_bounds(window, *geometry);
        if (geometry->maximized) (void)window.maximize();
        std::lock_guard lock(shell.geometry.mutex);
        shell.geometry.value = geometry;
    }
    if (start_minimized) return;
    window.show();
    window.set_focus();
}

void restore_bounds_before_showing_maximized(Shell& shell, os::MainWindow& window) {
    if (window.is_visible() || !window.is_maximized().value_or(false)) return;
    std::optional<Geometry> record;
    {
        std::lock_guard lock(shell.geometry.mutex);
        record = shell.geometry.value;
    }
    if (!record) return;
    // Not under the lock: the window's own events record its bounds while they are set.
    apply_bounds(window, *record);
    (void)window.maximize();
}

namespace {

// A close that ends the program goes the way of a quit when a page is there to be told: it leaves
// voice and writes what it has pending first (bounded by the quit itself), out of sight already.
bool close_for_good(App& app) {
    if (!app.os.events) return true;
    quit_app(app);
    app.os.window->hide();
    return false;
}

}  // namespace

bool on_main_window_event(App& app, os::WindowEvent event) {
    os::MainWindow* window = app.os.window;
    if (!window) return true;
    Shell& shell = app.states.shell;
    switch (event) {
        case os::WindowEvent::resized:
            set_webview_memory_target(app, window->is_minimized().value_or(false));
            capture_window_geometry(shell, *window);
            return true;
        case os::WindowEvent::moved:
            capture_window_geometry(shell, *window);
            return true;
        case os::WindowEvent::close_requested:
            capture_window_geometry(shell, *window);
            save_window_geometry(shell);
            if (shell.quitting.load()) return true;
            if (!shell.close_to_tray.load()) return close_for_good(app);
            window->hide();
            set_webview_memory_target(app, true);
            return false;
    }
    return true;
}

void attach_main_window_events(App& app) {
    if (!app.os.window) return;
    app.os.window->set_event_handler([&app](os::WindowEvent event) { return on_main_window_event(app, event); });
}

}  // namespace qm
