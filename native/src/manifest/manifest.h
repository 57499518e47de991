#pragma once
// The application manifest compiled into the program: identity, the one window, the page's
// content security policy, the shell functions the page may call and the updater settings.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qm {

struct WindowRecord {
    std::string label;
    std::string page;
    std::string title;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t min_width = 0;
    std::uint32_t min_height = 0;
    bool visible = false;
    bool decorations = false;
    bool transparent = false;
    bool shadow = false;
    bool file_drop = false;
    bool center = false;
};

struct UpdaterSettings {
    // Base64 of a minisign public-key file; a deployment setting with the built-in value as default.
    std::string pubkey;
    bool require_signed_version = true;
    std::string install_mode;
};

struct Manifest {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
    WindowRecord window;
    std::string csp;
    UpdaterSettings updater;
};

// The updater settings the manifest carries: the deployment's public key (chosen when building,
// see QM_UPDATER_PUBKEY), the signed-version rule and install mode "passive".
UpdaterSettings default_updater_settings();

// Builds the manifest; runs on the start-up thread with the large stack.
Result<Manifest> generate_app_context();

// Whether the page may call the shell function `plugin:GROUP|fn` (exact, case-sensitive).
bool capability_allows(std::string_view command);
// The whole list, sorted.
std::span<const std::string_view> permitted_shell_functions();

// Whether `open_url` may hand this URL to the desktop: mailto:, tel:, http:// and https:// only
// (scheme case-insensitive), with a host for the web schemes and no white space or control
// characters anywhere (a parser would drop some of them and read a different scheme).
bool opener_scope_allows(std::string_view url);

}  // namespace qm
