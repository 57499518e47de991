#include "os/linux/system_facts_linux.h"

#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <sys/utsname.h>

#include <cstdlib>

#include "lib/text_file.h"

namespace qm::os::linux_shell {

namespace {

bool is_key_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

std::string_view trim(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) return {};
    const std::size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

// A double-quoted text with backslash escapes; absent when the quotes are not closed at its end or
// an unescaped character would make a shell expand something.
std::optional<std::string> double_quoted(std::string_view value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    std::string out;
    for (std::size_t at = 1; at + 1 < value.size(); ++at) {
        char c = value[at];
        if (c == '\\') {
            if (at + 2 >= value.size()) return std::nullopt;
            c = value[++at];
        } else if (c == '"' || c == '`') {
            return std::nullopt;
        } else if (c == '$') {
            out.push_back('\x01');  // an expansion, told apart from an escaped "$"
            continue;
        }
        out.push_back(c);
    }
    return out;
}

std::optional<std::string> os_release_value(std::string_view value) {
    if (value.starts_with('"')) {
        auto text = double_quoted(value);
        if (!text || text->find('\x01') != std::string::npos) return std::nullopt;
        return text;
    }
    if (value.starts_with('\'')) {
        if (value.size() < 2 || !value.ends_with('\'') || value.substr(1, value.size() - 2).contains('\''))
            return std::nullopt;
        return std::string(value.substr(1, value.size() - 2));
    }
    if (value.find_first_of(" \t\"'`$\\") != std::string_view::npos) return std::nullopt;
    return std::string(value);
}

// "NAME=value" with a key of capitals, digits and underscores.
std::optional<std::pair<std::string_view, std::string_view>> assignment(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() == '#') return std::nullopt;
    const std::size_t equals = line.find('=');
    if (equals == 0 || equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, equals);
    for (char c : key)
        if (!is_key_char(c)) return std::nullopt;
    return std::pair{key, line.substr(equals + 1)};
}

template <class Visit>
void for_each_line(std::string_view text, Visit&& visit) {
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        visit(text.substr(at, end - at));
        at = end + 1;
    }
}

std::optional<std::filesystem::path> absolute_env_path(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

std::map<std::string, std::string> parse_os_release(std::string_view text) {
    std::map<std::string, std::string> values;
    for_each_line(text, [&](std::string_view line) {
        const auto pair = assignment(line);
        if (!pair) return;
        if (auto value = os_release_value(pair->second)) values[std::string(pair->first)] = std::move(*value);
    });
    return values;
}

SystemVersion system_version_from(std::string_view os_release, std::string kernel_release) {
    const auto values = parse_os_release(os_release);
    SystemVersion version;
    const auto name = values.find("NAME");
    version.name = name != values.end() && !name->second.empty() ? name->second : "Linux";
    if (const auto id = values.find("VERSION_ID"); id != values.end()) version.version = id->second;
    version.build = std::move(kernel_release);
    return version;
}

std::optional<std::filesystem::path> parse_download_dir(std::string_view user_dirs, const std::filesystem::path& home) {
    std::optional<std::filesystem::path> found;
    for_each_line(user_dirs, [&](std::string_view line) {
        const auto pair = assignment(line);
        if (!pair || pair->first != "XDG_DOWNLOAD_DIR") return;
        const auto value = double_quoted(trim(pair->second));
        if (!value) return;
        std::string_view text = *value;
        std::filesystem::path folder;
        if (text.starts_with("\x01HOME") && (text.size() == 5 || text[5] == '/')) {
            if (!home.is_absolute()) return;
            folder = home / std::string(text.substr(std::min<std::size_t>(6, text.size())));
        } else if (text.starts_with('/')) {
            folder = std::string(text);
        } else {
            return;
        }
        if (folder.native().find('\x01') != std::string::npos) return;  // a second expansion
        found = folder.lexically_normal();
    });
    if (!found) return std::nullopt;
    auto without_slash = [](std::filesystem::path path) { return path.has_filename() ? path : path.parent_path(); };
    if (without_slash(*found) == without_slash(home.lexically_normal())) return std::nullopt;
    return found;
}

SystemVersion LinuxSystemFacts::system_version() {
    auto os_release = read_text_file("/etc/os-release");
    if (!os_release) os_release = read_text_file("/usr/lib/os-release");
    struct utsname names {};
    std::string kernel = ::uname(&names) == 0 ? std::string(names.release) : std::string();
    return system_version_from(os_release.value_or(""), std::move(kernel));
}

std::string web_engine_text(std::string_view engine_version, std::string_view chromium_version) {
    if (engine_version.empty()) return {};
    std::string text = "Qt WebEngine " + std::string(engine_version);
    if (!chromium_version.empty()) text += " (Chromium " + std::string(chromium_version) + ")";
    return text;
}

// Both come from the engine library the program runs on, not from the headers it was built with.
std::string LinuxSystemFacts::web_engine_version() {
    const char* engine = qWebEngineVersion();
    const char* chromium = qWebEngineChromiumVersion();
    return web_engine_text(engine ? engine : "", chromium ? chromium : "");
}

std::optional<std::filesystem::path> LinuxSystemFacts::downloads_dir() {
    const auto home = absolute_env_path("HOME");
    if (!home) return std::nullopt;
    const auto config = absolute_env_path("XDG_CONFIG_HOME").value_or(*home / ".config");
    const auto user_dirs = read_text_file(config / "user-dirs.dirs");
    // No entry of the user's own: the folder the file managers and Qt fall back to.
    auto named = user_dirs ? parse_download_dir(*user_dirs, *home) : std::nullopt;
    return named.value_or(*home / "Downloads");
}

}  // namespace qm::os::linux_shell
