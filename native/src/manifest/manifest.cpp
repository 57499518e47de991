#include "manifest/manifest.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace qm {

namespace {

// The deployer's minisign public key (Base64 of its two-line key file). A deployment builds with its
// own key through the CMake cache entry QM_UPDATER_PUBKEY; without one this value stands.
#ifdef QM_UPDATER_PUBKEY
constexpr std::string_view default_updater_pubkey = QM_UPDATER_PUBKEY;
#else
constexpr std::string_view default_updater_pubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDhGNDBDNzI2RjQ4MzE5RkEKUldUNkdZUDBKc2RBajB5"
    "QzFMVW5wbE1JT0ZFZEZ4SHBCOXBpcVJsZ1ZGRDQwU2RobURJNW1DT3oK";
#endif

constexpr std::string_view content_security_policy =
    "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost https: wss: http://127.0.0.1:* "
    "http://localhost:* ws://127.0.0.1:* ws://localhost:*; img-src 'self' blob: data: https: "
    "http://127.0.0.1:* http://localhost:*; media-src 'self' blob: https: http://127.0.0.1:* "
    "http://localhost:*; style-src 'self' 'unsafe-inline'; font-src 'self'; script-src 'self' "
    "'wasm-unsafe-eval'; worker-src 'self'; frame-src 'none'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'";

// Sorted, so a lookup is a binary search over exact, case-sensitive keys.
constexpr auto permitted = std::to_array<std::string_view>({
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|close",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|minimize",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|request_user_attention",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|set_effects",
    "plugin:window|set_focus",
    "plugin:window|set_fullscreen",
    "plugin:window|set_theme",
    "plugin:window|start_dragging",
    "plugin:window|theme",
    "plugin:window|title",
    "plugin:window|toggle_maximize",
});

}  // namespace

Result<Manifest> generate_app_context() {
    Manifest m;
    m.product_name = "Quillmarch";
    m.version = "0.1.17";
    m.identifier = "app.quillmarch.desktop";
    m.description = "Quillmarch \u2013 private, lightweight voice & chat";
    m.window = WindowRecord{
        .label = "main",
        .page = "index.html",
        .title = "Quillmarch",
        .width = 1200,
        .height = 760,
        .min_width = 940,
        .min_height = 600,
        .visible = false,
        .decorations = false,
        .transparent = true,
        .shadow = true,
        .file_drop = false,
        .center = true,
    };
    m.csp = std::string(content_security_policy);
    m.updater = default_updater_settings();
    return m;
}

UpdaterSettings default_updater_settings() {
    return UpdaterSettings{
        .pubkey = std::string(default_updater_pubkey),
        .require_signed_version = true,
        .install_mode = "passive",
    };
}

bool capability_allows(std::string_view command) { return std::ranges::binary_search(permitted, command); }

std::span<const std::string_view> permitted_shell_functions() { return permitted; }

bool opener_scope_allows(std::string_view url) {
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string_view rest = url.substr(colon + 1);
    if (scheme == "mailto" || scheme == "tel") return true;
    if (scheme != "http" && scheme != "https") return false;
    if (!rest.starts_with("//") || rest.size() == 2) return false;
    char first = rest[2];
    return first != '/' && first != '?' && first != '#' && first != '\\';
}

}  // namespace qm
