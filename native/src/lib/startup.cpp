#include "lib/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "lib/invite.h"

namespace qm {

namespace fs = std::filesystem;

bool is_valid_profile_name(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    return true;
}

StartOptions parse_start_options(const std::vector<std::string>& args) {
    StartOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--minimized") {
            options.start_minimized = true;
        } else if (args[i] == "--help" || args[i] == "-h") {
            if (options.info == StartInfo::none) options.info = StartInfo::help;
        } else if (args[i] == "--version" || args[i] == "-v") {
            if (options.info == StartInfo::none) options.info = StartInfo::version;
        } else if (args[i] == "--profile") {
            if (i + 1 >= args.size()) break;
            // The value is consumed whatever it looks like, so it is never read as an option.
            const std::string& value = args[++i];
            if (is_valid_profile_name(value)) options.profile = value;
        }
    }
    return options;
}

std::string version_text(std::string_view product, std::string_view version) {
    return std::string(product) + " " + std::string(version) + "\n";
}

std::string help_text(std::string_view product, std::string_view version) {
    return version_text(product, version) +
           "Usage: quillmarch [--profile NAME] [--minimized] [INVITE-LINK]\n"
           "\n"
           "  --profile NAME  use the profile NAME (1 to 32 of a-z, 0-9, _ and -) instead of \"default\";\n"
           "                  each profile has its own data, sign-ins and window\n"
           "  --minimized     start in the tray with the window hidden\n"
           "  -h, --help      print this help and exit\n"
           "  -v, --version   print the version and exit\n"
           "\n"
           "An invite link (quillmarch://invite/...) among the arguments opens that server.\n";
}

std::optional<std::string> find_invite(const std::vector<std::string>& args) {
    for (const auto& arg : args)
        if (auto url = parse_invite_link(arg)) return url;
    return std::nullopt;
}

std::string instance_name(std::string_view profile) {
    if (profile == "default") return "quillmarch";
    // Never one of the agent sockets' names ("quillmarch-agent-..."), which share the folder.
    return "quillmarch-instance-" + std::string(profile);
}

namespace {

const char* non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// A folder of our own in the shared temporary directory: created 0700, and only used when it is a
// real directory owned by us, so another user cannot plant or read our data there.
fs::path private_temp_base() {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec) / ("quillmarch-" + std::to_string(getuid()));
    if (ec) return {};
    ::mkdir(dir.c_str(), 0700);
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
        return {};
    return dir;
}

}  // namespace

fs::path data_base_dir() {
    // Any value of APPDATA counts, as on Windows. A relative one is taken from the folder the program
    // started in, once: the web engine keeps no local storage below a relative folder.
    if (const char* appdata = std::getenv("APPDATA")) {
        std::error_code ec;
        fs::path base = fs::absolute(fs::path(appdata), ec);
        return ec ? fs::path(appdata) : base;
    }
    if (const char* xdg = non_empty_env("XDG_DATA_HOME"); xdg && fs::path(xdg).is_absolute()) return fs::path(xdg);
    if (const char* home = non_empty_env("HOME")) return fs::path(home) / ".local" / "share";
    return private_temp_base();
}

fs::path data_dir_for(const fs::path& base, std::string_view profile) { return base / "Quillmarch" / profile; }

}  // namespace qm
