/*
 * Emulates a registry on a JSON file under the XDG config folder, with a few keys mirrored into
 * desktop files. The Run key becomes autostart entries, the URL command key becomes an
 * applications entry plus a mimeapps.list default, and the machine version key is answered from
 * os-release. A per-object mutex and an flock on a lock file beside the store serialize each
 * read-modify-write. Reads check that the desktop side still agrees before answering. Writes
 * update the desktop files first, then the JSON.
 */
#include "os/linux/file_registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "lib/atomic_file.h"
#include "os/linux/desktop_entry.h"
#include "os/linux/xdg_autostart.h"
#include "os/linux/xdg_url_scheme.h"

namespace qm::os::linux_shell {

namespace fs = std::filesystem;
namespace status = registry_status;

namespace {

// Lowercase because they are only ever compared with folded(key), so any casing of these full
// paths matches.
constexpr std::string_view run_key = "software\\microsoft\\windows\\currentversion\\run";
constexpr std::string_view url_command_key = "software\\classes\\quillmarch\\shell\\open\\command";
constexpr std::string_view version_key = "software\\microsoft\\windows nt\\currentversion";
// Checked by check_names: a key part over 255 characters or a value name over 16383 gives
// invalid_parameter.
constexpr std::size_t max_key_part = 255;
constexpr std::size_t max_value_name = 16383;

// Key and value names compare without regard to case, as the registry compares them.
std::string folded(std::string_view text) {
    // Folds ASCII A to Z only; other bytes, UTF-8 included, must match exactly.
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The member whose name equals `name` but for case.
Json::iterator find_folded(Json& object, std::string_view name) {
    // A linear scan that returns the first match in iteration order, should the JSON hold two
    // names that differ only in case.
    std::string wanted = folded(name);
    for (auto it = object.begin(); it != object.end(); ++it)
        if (folded(it.key()) == wanted) return it;
    return object.end();
}

// The value name's length is checked before the key. An empty key passes, while an empty part
// (from a leading, trailing or doubled backslash) gives bad_path.
std::uint32_t check_names(std::string_view key, std::string_view name) {
    if (name.size() > max_value_name) return status::invalid_parameter;
    if (key.empty()) return status::ok;
    std::size_t at = 0;
    while (true) {
        std::size_t end = key.find('\\', at);
        std::string_view part = key.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (part.empty()) return status::bad_path;
        if (part.size() > max_key_part) return status::invalid_parameter;
        if (end == std::string_view::npos) return status::ok;
        at = end + 1;
    }
}

// Reads the whole file as raw bytes; nullopt only when it cannot be opened.
std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// Holds the lock file of the store's folder for one read-modify-write.
class FolderLock {
public:
    // Creates the store's folder and limits it to its owner, then takes an exclusive flock on the
    // store path plus ".lock", blocking until other holders release it; closing in the destructor
    // releases it.
    explicit FolderLock(const fs::path& file) {
        std::error_code ignored;
        fs::create_directories(file.parent_path(), ignored);
        fs::permissions(file.parent_path(), fs::perms::owner_all, ignored);
        m_fd = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
    }
    ~FolderLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // Reports only whether the open succeeded; a failed flock is not seen here.
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Shell-style: single quotes keep everything, double quotes let a backslash escape " \ $ `.
std::string unquoted(std::string_view raw) {
    // `quote` is 0 outside quotes, or the quote character currently open.
    std::string out;
    char quote = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                out += c;
            continue;
        }
        // Outside quotes a backslash escapes any character; inside double quotes it escapes only
        // the four, so "\n" there keeps its backslash.
        bool escapable = quote == 0 || std::string_view("\"\\$`").find(i + 1 < raw.size() ? raw[i + 1] : ' ') !=
                                           std::string_view::npos;
        if (c == '\\' && i + 1 < raw.size() && escapable) {
            out += raw[++i];
        } else if (c == '"') {
            quote = quote == '"' ? 0 : '"';
        } else if (c == '\'' && quote == 0) {
            // A single quote opens a literal span only outside double quotes; inside them it is an
            // ordinary character.
            quote = '\'';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

namespace {

// An XDG base folder: the variable when it holds an absolute path, else `fallback` under HOME.
std::optional<fs::path> xdg_base(const char* variable, const char* fallback) {
    // Relative values are ignored, and an empty HOME counts as missing.
    if (const char* xdg = std::getenv(variable); xdg && fs::path(xdg).is_absolute()) return fs::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / fallback;
    return std::nullopt;
}

}  // namespace

// $XDG_DATA_DIRS's absolute folders joined with "applications"; unset, the XDG default.
std::vector<fs::path> system_applications_dirs() {
    // Empty entries are skipped because "" is not absolute: "/a::/b" gives /a/applications and
    // /b/applications.
    const char* value = std::getenv("XDG_DATA_DIRS");
    std::string_view dirs = value && *value ? value : "/usr/local/share:/usr/share";
    std::vector<fs::path> out;
    while (!dirs.empty()) {
        std::string_view dir = dirs.substr(0, dirs.find(':'));
        // std::min stops the last entry, which has no ':', from removing past the end.
        dirs.remove_prefix(std::min(dirs.size(), dir.size() + 1));
        if (fs::path(dir).is_absolute()) out.push_back(fs::path(dir) / "applications");
    }
    return out;
}

RegistryPaths default_registry_paths() {
    auto config = xdg_base("XDG_CONFIG_HOME", ".config");
    auto data = xdg_base("XDG_DATA_HOME", ".local/share");
    // Without a home the desktop reads no folder of ours: the scheme then stays in the store.
    if (!config || !data) {
        // Falls back to the temp folder for config; the applications folder and mimeapps path stay
        // empty, which makes url_handler_entry return nullopt.
        fs::path folder = config.value_or(fs::temp_directory_path());
        return {folder / "quillmarch" / "registry.json", folder / "autostart", "/etc/os-release", {}, {}};
    }
    return {*config / "quillmarch" / "registry.json", *config / "autostart", "/etc/os-release", *data / "applications",
            *config / "mimeapps.list", system_applications_dirs()};
}

// Key lines must match exactly, with no blanks around '='.
std::optional<std::string> os_release_value(std::string_view text, std::string_view key) {
    std::istringstream lines{std::string(text)};
    std::string line;
    std::optional<std::string> found;
    while (std::getline(lines, line)) {
        // Every match overwrites `found`, so the last occurrence wins.
        if (line.empty() || line.front() == '#') continue;
        auto equals = line.find('=');
        if (equals == std::string::npos || std::string_view(line).substr(0, equals) != key) continue;
        found = unquoted(std::string_view(line).substr(equals + 1));
    }
    return found;
}

Json FileRegistryStore::load(bool set_aside_damaged) const {
    auto text = read_file(m_paths.file);
    if (!text) return Json::object();
    // Parsed without exceptions; unparsable text, and JSON that is not an object, both count as
    // damaged.
    Json root = Json::parse(*text, nullptr, false);
    if (!root.is_discarded() && root.is_object()) return root;
    // A damaged store is kept for whoever wants to look at it, and the user's part starts over.
    if (set_aside_damaged) {
        std::error_code ignored;
        // The store is renamed to .damaged rather than deleted, so its content stays available.
        fs::rename(m_paths.file, m_paths.file.string() + ".damaged", ignored);
    }
    return Json::object();
}

std::uint32_t FileRegistryStore::store(const Json& root) const {
    // Tab-indented; invalid UTF-8 is replaced instead of throwing.
    auto written = write_file_atomic(m_paths.file, root.dump(1, '\t', false, Json::error_handler_t::replace) + "\n");
    return written ? status::ok : status::io_failed;
}

std::optional<fs::path> FileRegistryStore::autostart_entry(std::string_view key, std::string_view name) const {
    // Only values under the Run key map to autostart files, and autostart_file_name may still
    // reject the name.
    if (folded(key) != run_key) return std::nullopt;
    auto file = autostart_file_name(name);
    if (!file) return std::nullopt;
    return m_paths.autostart_dir / *file;
}

std::optional<fs::path> FileRegistryStore::url_handler_entry(std::string_view key, std::string_view name) const {
    // Only the default (empty-named) value of the command key maps to an entry, and only when an
    // applications folder is known.
    if (!name.empty() || folded(key) != url_command_key || m_paths.applications_dir.empty()) return std::nullopt;
    return m_paths.applications_dir / std::string(url_scheme_entry_name);
}

// Whether the system's entry of the scheme's name, the first the desktop would find, starts the
// command's program (through a link, as the installed launcher is one).
bool FileRegistryStore::installed_entry_runs(std::string_view command) const {
    // The command's program must be known, or no installed entry can be judged to run it.
    auto program = url_handler_program(command);
    if (!program) return false;
    for (const auto& dir : m_paths.system_applications_dirs) {
        auto text = read_file(dir / std::string(url_scheme_entry_name));
        if (!text) continue;
        auto exec = key_file_value(*text, "[Desktop Entry]", "Exec");
        auto runs = exec ? exec_program(*exec) : std::nullopt;
        std::error_code ec;
        // Returns on the first folder that has the file, so later folders are never consulted;
        // fs::equivalent follows links, and a missing path sets `ec` and gives false.
        return runs && fs::path(*runs).is_absolute() && fs::equivalent(*runs, *program, ec) && !ec;
    }
    return false;
}

// The scheme counts as registered only while the desktop would run this command for its links:
// through our entry, or through the installed program's own when ours does not hide it.
bool FileRegistryStore::url_handler_matches(const fs::path& entry, std::string_view command) const {
    // mimeapps.list must exist and name our entry first for the scheme's type.
    auto mimeapps = read_file(m_paths.mimeapps_file);
    if (!mimeapps || default_handler(*mimeapps, url_scheme_mime_type) != url_scheme_entry_name) return false;
    std::error_code ec;
    // With our entry absent, a system entry that runs the same program serves.
    if (!fs::exists(entry, ec) && installed_entry_runs(command)) return true;
    auto exec = url_handler_exec_line(command);
    auto text = read_file(entry);
    // Otherwise our entry's Exec must equal, byte for byte, the line the command would produce.
    return exec && text && key_file_value(*text, "[Desktop Entry]", "Exec") == *exec;
}

std::uint32_t FileRegistryStore::write_url_handler(const fs::path& entry, std::string_view command) const {
    auto exec = url_handler_exec_line(command);
    if (!exec) return status::invalid_data;
    std::error_code ignored;
    if (installed_entry_runs(command)) {
        // The installed entry serves: one of ours by the same name would take it out of the menus.
        fs::remove(entry, ignored);
    } else {
        // Our own entry is written only when no installed entry already runs the command.
        fs::create_directories(entry.parent_path(), ignored);
        if (!write_file_atomic(entry, url_handler_entry_text(*exec))) return status::io_failed;
    }
    // A missing mimeapps.list counts as empty, so with_default_handler creates the group.
    const std::string mimeapps = read_file(m_paths.mimeapps_file).value_or(std::string());
    fs::create_directories(m_paths.mimeapps_file.parent_path(), ignored);
    const std::string updated = with_default_handler(mimeapps, url_scheme_mime_type, url_scheme_entry_name);
    if (!write_file_atomic(m_paths.mimeapps_file, updated)) return status::io_failed;
    return status::ok;
}

std::optional<RegistryValue> FileRegistryStore::read_machine(std::string_view key, std::string_view name) const {
    // Only the version key is served; every other machine key reads as absent.
    if (folded(key) != version_key) return std::nullopt;
    auto text = read_file(m_paths.os_release);
    if (!text) return std::nullopt;
    // The names the version readers ask for, answered with the nearest facts of this system.
    std::string wanted = folded(name);
    std::optional<std::string> value;
    // Each name maps to one os-release key, and productname falls back to NAME; unknown names give
    // nullopt.
    if (wanted == "productname") value = os_release_value(*text, "PRETTY_NAME");
    if (wanted == "productname" && !value) value = os_release_value(*text, "NAME");
    if (wanted == "displayversion") value = os_release_value(*text, "VERSION_ID");
    if (wanted == "currentbuild" || wanted == "currentbuildnumber") value = os_release_value(*text, "BUILD_ID");
    if (wanted == "editionid") value = os_release_value(*text, "VARIANT_ID");
    if (!value) return std::nullopt;
    return RegistryValue{true, std::move(*value)};
}

std::optional<RegistryValue> FileRegistryStore::read(RegistryRoot root, std::string_view key, std::string_view name) {
    // Machine reads only read os-release, so they skip the mutex.
    if (root == RegistryRoot::local_machine) return read_machine(key, name);
    std::lock_guard guard(m_mutex);
    // A Run value counts only while its autostart file exists and is not hidden, whatever the JSON
    // holds.
    if (auto entry = autostart_entry(key, name)) {
        // The session's own settings may have removed or switched off the entry since.
        auto text = read_file(*entry);
        if (!text || autostart_entry_hidden(*text)) return std::nullopt;
    }
    // Reads never set a damaged store aside; only writes do.
    Json data = load(false);
    auto found_key = find_folded(data, key);
    if (found_key == data.end() || !found_key->is_object()) return std::nullopt;
    auto found = find_folded(*found_key, name);
    if (found == found_key->end()) return std::nullopt;
    // A stored non-string reports present but not a string.
    if (!found->is_string()) return RegistryValue{false, {}};
    // A URL command value is reported only while the desktop still routes the scheme to it.
    if (auto entry = url_handler_entry(key, name); entry && !url_handler_matches(*entry, found->get<std::string>()))
        return std::nullopt;
    return RegistryValue{true, found->get<std::string>()};
}

std::uint32_t FileRegistryStore::write_string(std::string_view key, std::string_view name, std::string_view text) {
    // Names are checked before any lock or file work.
    if (auto checked = check_names(key, name); checked != status::ok) return checked;
    std::lock_guard guard(m_mutex);
    FolderLock lock(m_paths.file);
    if (!lock.held()) return status::access_denied;
    auto entry = autostart_entry(key, name);
    if (entry) {
        // A command that cannot become an Exec line fails with invalid_data before anything is
        // written.
        auto exec = desktop_exec_line(text);
        if (!exec) return status::invalid_data;
        std::error_code ignored;
        fs::create_directories(entry->parent_path(), ignored);
        if (!write_file_atomic(*entry, autostart_entry_text(name, *exec))) return status::io_failed;
    }
    // A failed URL handler write returns before the JSON is touched.
    if (auto handler = url_handler_entry(key, name))
        if (auto written = write_url_handler(*handler, text); written != status::ok) return written;
    // A damaged store is renamed aside here, and the write starts from an empty object.
    Json data = load(true);
    auto found_key = find_folded(data, key);
    if (found_key == data.end() || !found_key->is_object()) {
        // A new key keeps the caller's casing; it is looked up again for a fresh iterator.
        data[std::string(key)] = Json::object();
        found_key = find_folded(data, key);
    }
    auto found = find_folded(*found_key, name);
    // An existing name keeps its stored casing; only its value changes.
    if (found != found_key->end())
        *found = std::string(text);
    else
        (*found_key)[std::string(name)] = std::string(text);
    std::uint32_t result = store(data);
    // If the JSON write fails, the autostart file written above is removed again.
    if (result != status::ok && entry) {
        std::error_code ignored;
        fs::remove(*entry, ignored);
    }
    return result;
}

std::uint32_t FileRegistryStore::remove_value(std::string_view key, std::string_view name) {
    std::lock_guard guard(m_mutex);
    FolderLock lock(m_paths.file);
    if (!lock.held()) return status::access_denied;
    bool removed_entry = false;
    if (auto entry = autostart_entry(key, name)) {
        std::error_code ignored;
        // A removed autostart file counts as success even when the JSON held no value.
        removed_entry = fs::remove(*entry, ignored);
    }
    Json data = load(true);
    auto found_key = find_folded(data, key);
    // not_found only when neither the file nor the JSON value existed.
    if (found_key == data.end() || !found_key->is_object()) return removed_entry ? status::ok : status::not_found;
    auto found = find_folded(*found_key, name);
    if (found == found_key->end()) return removed_entry ? status::ok : status::not_found;
    found_key->erase(found);
    return store(data);
}

}  // namespace qm::os::linux_shell
