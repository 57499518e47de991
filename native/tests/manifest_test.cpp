/*
 * Tests the shell-function allowlist and the page-serving helpers. permitted_shell_functions must
 * equal exactly the "group|function" names built from permitted_groups, and capability_allows must
 * accept only those exact strings. The file also tests the URL opener scope, asset MIME types,
 * request-path mapping and insertion of the CSP meta tag. The generated manifest is checked by its
 * window settings and by the lengths of its policy, description and updater key.
 */
#include "manifest/manifest.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "manifest/page_assets.h"

namespace {

using qm::capability_allows;

// The permitted functions, group by group, as the manifest lists them.
const std::pair<const char*, const char*> permitted_groups[] = {
    {"plugin:app",
     "bundle_type identifier register_listener remove_listener supports_multiple_windows version shell_version"},
    {"plugin:event", "emit emit_to listen unlisten"},
    {"plugin:image", "from_bytes from_path new rgba size"},
    {"plugin:menu",
     "append create_default insert is_checked is_enabled items popup prepend remove remove_at set_accelerator "
     "set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu set_as_windows_menu_for_nsapp set_checked "
     "set_enabled set_icon set_text text"},
    {"plugin:opener", "open_url reveal_item_in_dir"},
    {"plugin:path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    {"plugin:resources", "close"},
    {"plugin:tray",
     "get_by_id remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
     "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
    {"plugin:webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
    {"plugin:window",
     "activity_name available_monitors close current_monitor cursor_position get_all_windows inner_position "
     "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused "
     "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible minimize "
     "monitor_from_point outer_position outer_size primary_monitor request_user_attention scale_factor "
     "scene_identifier set_effects set_focus set_fullscreen set_theme start_dragging theme title toggle_maximize"},
};

// Splits each space-separated list on whitespace and joins every name as "group|function", for
// example "plugin:event|emit_to".
std::set<std::string> expected_functions() {
    std::set<std::string> names;
    for (auto [group, functions] : permitted_groups) {
        std::istringstream in(functions);
        for (std::string fn; in >> fn;) names.insert(std::string(group) + "|" + fn);
    }
    return names;
}

TEST(Capabilities, ExactlyTheListedFunctions) {
    auto expected = expected_functions();
    // Pinning the count makes a dropped or merged word in the table itself fail here.
    ASSERT_EQ(expected.size(), 99u);
    std::set<std::string> actual;
    for (auto name : qm::permitted_shell_functions()) actual.insert(std::string(name));
    // Set equality means an extra permitted function fails just as a missing one does.
    EXPECT_EQ(actual, expected);
    for (const auto& name : expected) EXPECT_TRUE(capability_allows(name)) << name;
}

TEST(Capabilities, NearMissesAreRefused) {
    // Matching is exact and case-sensitive. Surrounding or inner whitespace, other separators,
    // empty parts, a missing group prefix, and a real function placed under the wrong group are
    // all refused; "close" exists only under plugin:resources, and "emitTo" differs from
    // "emit_to".
    for (const char* name : {"plugin:Window|minimize",
                             "plugin:window|Minimize",
                             "PLUGIN:window|minimize",
                             " plugin:window|minimize",
                             "plugin:window|minimize ",
                             "plugin:window|minimize\n",
                             "plugin:window |minimize",
                             "plugin:window| minimize",
                             "plugin:window/minimize",
                             "plugin:window::minimize",
                             "plugin:window|",
                             "plugin:window",
                             "plugin:|minimize",
                             "window|minimize",
                             "plugin:window|set_always_on_top",
                             "plugin:updater|check",
                             "plugin:updater|download_and_install",
                             "plugin:shell|execute",
                             "plugin:shell|open",
                             "plugin:fs|read_file",
                             "plugin:window|minimize|close",
                             "plugin:menu|close",
                             "plugin:event|emitTo",
                             "",
                             "app_info"}) {
        EXPECT_FALSE(capability_allows(name)) << '"' << name << '"';
    }
    // An embedded NUL is part of the name, not its end.
    EXPECT_FALSE(capability_allows(std::string_view("plugin:window|close\0x", 21)));
}

TEST(OpenerScope, Table) {
    // Allowed URLs are http and https with a non-empty host, matched case-insensitively by scheme,
    // plus mailto and tel, even when empty. A missing "//" or host, backslashes, any whitespace or
    // control character, other schemes and scheme-less text are all refused.
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/a?b#c", true},
        {"http://127.0.0.1:8080/", true},
        {"HTTPS://Example.com", true},
        {"mailto:someone@example.com", true},
        {"mailto:", true},
        {"tel:+441234567", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"quillmarch://invite/host/abcdefgh", false},
        {"ftp://example.com", false},
        {"smb://host/share", false},
        {"https:example.com", false},
        {"https://", false},
        {"https:///path", false},
        {"http:\\\\host", false},
        {" https://example.com", false},
        {"https://exa mple.com", false},
        {"java\nscript:alert(1)", false},
        {"https://example.com\t", false},
        {"", false},
        {"example.com", false},
        {"/relative", false},
    };
    for (auto [url, allowed] : cases) EXPECT_EQ(qm::opener_scope_allows(url), allowed) << '"' << url << '"';
}

TEST(PageAssets, MimeTypes) {
    // The extension is matched case-insensitively, and .mjs counts as JavaScript. An unknown
    // extension, no extension, a trailing dot, or a dot only in a directory name all fall back to
    // application/octet-stream.
    const std::pair<const char*, const char*> cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"assets/index-BYNesfeK.js", "text/javascript; charset=utf-8"},
        {"assets/worklet-a1b2c3d4.mjs", "text/javascript; charset=utf-8"},
        {"assets/index-x.css", "text/css; charset=utf-8"},
        {"assets/rnnoise-simd-abcdefgh.wasm", "application/wasm"},
        {"assets/inter-latin-abcdefgh.woff2", "font/woff2"},
        {"assets/icon.SVG", "image/svg+xml"},
        {"assets/logo.PNG", "image/png"},
        {"assets/ping.ogg", "audio/ogg"},
        {"assets/data.json", "application/json"},
        {"assets/file.unknownext", "application/octet-stream"},
        {"assets/no-extension", "application/octet-stream"},
        {"assets/trailing.", "application/octet-stream"},
        {"assets.d/noext", "application/octet-stream"},
    };
    for (auto [path, type] : cases) EXPECT_EQ(qm::mime_type_for(path), type) << path;
}

TEST(PageAssets, RequestPaths) {
    // The leading slash is stripped, and an empty path or "/" maps to index.html. Any "." or ".."
    // segment, an empty segment, a trailing slash, a backslash, or a missing leading slash is
    // rejected.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/", "index.html"},
        {"", "index.html"},
        {"/index.html", "index.html"},
        {"/assets/index-BYNesfeK.js", "assets/index-BYNesfeK.js"},
        {"/assets/../index.html", std::nullopt},
        {"/..", std::nullopt},
        {"/assets/./x.js", std::nullopt},
        {"/assets//x.js", std::nullopt},
        {"/assets/", std::nullopt},
        {"/assets\\..\\x", std::nullopt},
        {"assets/x.js", std::nullopt},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(qm::asset_path_for(path), expected) << path;
}

TEST(PageAssets, PolicyGoesFirstIntoTheHead) {
    // The double quotes and the ampersand in the policy are escaped as &quot; and &amp; inside the
    // attribute.
    const std::string meta =
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src &quot;x&quot; &amp;\">";
    // The tag goes right after the opening head tag, matched case-insensitively and with its
    // attributes. Without a head, it goes after the html tag, then after the doctype, and
    // otherwise at the very start. "<header>" must not be taken for a head tag.
    const std::pair<std::string, std::string> cases[] = {
        {"<!doctype html><html><head><script src=a.js></script></head></html>",
         "<!doctype html><html><head>" + meta + "<script src=a.js></script></head></html>"},
        {"<!DOCTYPE html><HTML lang=en><HEAD data-x=1><title>t</title>",
         "<!DOCTYPE html><HTML lang=en><HEAD data-x=1>" + meta + "<title>t</title>"},
        {"<!doctype html><html><body><header>h</header>", "<!doctype html><html>" + meta + "<body><header>h</header>"},
        {"<!doctype html><p>x", "<!doctype html>" + meta + "<p>x"},
        {"<p>x", meta + "<p>x"},
    };
    for (const auto& [html, expected] : cases)
        EXPECT_EQ(qm::with_csp_meta(html, "default-src \"x\" &"), expected) << html;
}

TEST(Manifest, PolicyAndWindow) {
    auto manifest = qm::generate_app_context().value();
    // Lengths pin the generated policy, description and key without restating their text.
    EXPECT_EQ(manifest.csp.size(), 472u);
    // Workers (the frame-encryption worker) come from the page's own assets only, never blob: URLs.
    EXPECT_NE(manifest.csp.find("; worker-src 'self'; "), std::string::npos);
    EXPECT_EQ(manifest.description.size(), 48u);
    EXPECT_EQ(manifest.window.label, "main");
    // The window opens at 1200x760 with a minimum of 940x600, starts hidden and undecorated, and
    // has file drop off.
    EXPECT_EQ(std::pair(manifest.window.width, manifest.window.height), std::pair(1200u, 760u));
    EXPECT_EQ(std::pair(manifest.window.min_width, manifest.window.min_height), std::pair(940u, 600u));
    EXPECT_FALSE(manifest.window.visible);
    EXPECT_FALSE(manifest.window.decorations);
    EXPECT_FALSE(manifest.window.file_drop);
    EXPECT_EQ(manifest.updater.pubkey.size(), 152u);
}

}  // namespace
