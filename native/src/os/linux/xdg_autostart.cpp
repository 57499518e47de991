/*
 * Pure string builders for the autostart desktop entries that mirror Run values: a file name
 * derived from the value name, an Exec line that re-quotes each word of the command, the entry
 * text, and a check for an entry the user turned off. Nothing here touches files; callers write
 * and read the texts.
 */
#include "os/linux/xdg_autostart.h"

#include <vector>

namespace qm::os::linux_shell {

namespace {

// Only spaces separate words, and runs of them are skipped: "  a  b" gives ["a", "b"].
std::vector<std::string_view> split_blanks(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        at = text.find_first_not_of(' ', at);
        if (at == std::string_view::npos) break;
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// Inside double quotes '"', '`', '$' and '\' take a backslash; the value's own escaping then
// doubles every backslash, and '%' is doubled so that no field code is read into it.
std::string quoted_word(std::string_view word) {
    std::string out = "\"";
    for (char c : word) {
        if (c == '\\') {
            out += "\\\\\\\\";
            continue;
        }
        // '$' becomes \\$ after the opening quote, so `a$b` turns into "a\\$b", and the value
        // unescaping leaves \$ for the Exec quoting.
        if (c == '"' || c == '`' || c == '$') out += "\\\\";
        // A literal '%' becomes "%%".
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// Upper-case letters are folded to lower case: "QuillMarch" gives "quillmarch.desktop", while "My
// App" gives nullopt because of its space. An empty name also gives nullopt.
std::optional<std::string> autostart_file_name(std::string_view value_name) {
    if (value_name.empty()) return std::nullopt;
    std::string name;
    for (char c : value_name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (!plain)
            return std::nullopt;
        name += c;
    }
    return name + ".desktop";
}

// A leading quoted program may contain spaces, and the remaining words are split on spaces. For
// example, `"/opt/my app/qm" --hidden` gives "/opt/my app/qm" "--hidden".
std::optional<std::string> desktop_exec_line(std::string_view command) {
    for (unsigned char c : command)
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    std::vector<std::string_view> words;
    std::string_view rest = command;
    if (!rest.empty() && rest.front() == '"') {
        std::size_t close = rest.find('"', 1);
        if (close == std::string_view::npos) return std::nullopt;
        words.push_back(rest.substr(1, close - 1));
        rest = rest.substr(close + 1);
        // The closing quote must be followed by a space or the end, so `"a"b` is refused.
        if (!rest.empty() && rest.front() != ' ') return std::nullopt;
    }
    if (rest.find('"') != std::string_view::npos) return std::nullopt;
    for (auto word : split_blanks(rest)) words.push_back(word);
    // Refuses an empty command and an empty quoted program `""`.
    if (words.empty() || words.front().empty()) return std::nullopt;
    std::string line;
    for (auto word : words) {
        if (!line.empty()) line += ' ';
        line += quoted_word(word);
    }
    return line;
}

// `name` and `exec` are inserted exactly as given, and `extra` follows the fixed keys.
std::string hidden_entry_text(std::string_view name, std::string_view exec, std::string_view extra) {
    std::string text = "[Desktop Entry]\nType=Application\nName=";
    text.append(name);
    text += "\nExec=";
    text.append(exec);
    text += "\nIcon=";
    text.append(app_icon_name);
    text += "\nTerminal=false\nNoDisplay=true\n";
    text.append(extra);
    return text;
}

std::string autostart_entry_text(std::string_view name, std::string_view exec) {
    return hidden_entry_text(name, exec, "X-GNOME-Autostart-enabled=true\n");
}

// Compares whole lines exactly after dropping a trailing CR, so "Hidden = true" or "Hidden=True"
// do not count. Looping while `at <= size` also checks a last line that has no line feed.
bool autostart_entry_hidden(std::string_view text) {
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == "Hidden=true") return true;
        at = end + 1;
    }
    return false;
}

}  // namespace qm::os::linux_shell
