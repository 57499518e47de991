/*
 * Reads and rewrites the line-based key files a Linux desktop uses (desktop entries and
 * mimeapps.list) from text already in memory, touching no file. for_each_line and trimmed underlie
 * every lookup. key_file_value finds a key inside one bracketed group, and default_handler and
 * is_file_manager_entry build on it. with_default_handler rebuilds a whole mimeapps text line by
 * line. exec_arguments first undoes the key file's escapes, then splits the result into words with
 * exec_words, then expands field codes into the given path or url.
 */
#include "os/linux/desktop_entry.h"

namespace qm::os::linux_shell {

namespace {

// Strips spaces and tabs from both ends, and a carriage return from the end so CRLF files compare
// equal; "  Exec = x\r" becomes "Exec = x".
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

constexpr std::string_view defaults_group = "[Default Applications]";

template <typename Each>
void for_each_line(std::string_view text, Each each) {
    std::size_t at = 0;
    // A trailing newline yields no final empty line, because `at` then reaches text.size(); an
    // empty text calls `each` zero times, and "a\n\nb" gives "a", "", "b".
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        each(text.substr(at, end - at));
        at = end + 1;
    }
}

// The key file's own escapes in a string value: \s, \n, \t, \r and \\.
std::optional<std::string> unescaped_value(std::string_view value) {
    // Unknown escapes pass through with their backslash, so a \" meant for Exec quoting still
    // reaches exec_words intact.
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        // A backslash as the very last character is malformed and fails the whole value.
        if (++i == value.size()) return std::nullopt;
        switch (value[i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                out += '\\', out += value[i];
        }
    }
    return out;
}

// Words of an Exec line: blanks separate, double quotes group, and inside them a backslash keeps
// the next '"', '`', '$' or '\'.
std::optional<std::vector<std::string>> exec_words(std::string_view line) {
    // `in_word` is tracked apart from `word` so that an empty quoted word such as "" still counts
    // as a word.
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < line.size() &&
                       std::string_view("\"`$\\").find(line[i + 1]) != std::string_view::npos) {
                // Inside quotes, a backslash before one of the four characters is dropped and that
                // character kept; any other backslash stays literal.
                word += line[++i];
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else if (c == '"') {
            // Quotes may sit mid-word and join with it: a"b c"d is the single word "ab cd".
            quoted = in_word = true;
        } else {
            word += c;
            in_word = true;
        }
    }
    // An unclosed quote fails the whole line instead of yielding a partial word.
    if (quoted) return std::nullopt;
    if (in_word) words.push_back(std::move(word));
    return words;
}

}  // namespace

std::optional<std::string> key_file_value(std::string_view text, std::string_view group, std::string_view key) {
    bool inside = false;
    std::optional<std::string> found;
    for_each_line(text, [&](std::string_view line) {
        line = trimmed(line);
        if (!line.empty() && line.front() == '[') {
            // Any header switches the section, and `group` must include its brackets and match
            // exactly after trimming.
            inside = line == group;
            return;
        }
        std::size_t equals = line.find('=');
        // Only the first match is kept; later duplicates in the same group, or in a repeated
        // group, are ignored.
        if (inside && !found && equals != std::string_view::npos && trimmed(line.substr(0, equals)) == key)
            found = std::string(trimmed(line.substr(equals + 1)));
    });
    return found;
}

std::optional<std::string> default_handler(std::string_view mimeapps, std::string_view mime_type) {
    auto value = key_file_value(mimeapps, defaults_group, mime_type);
    if (!value) return std::nullopt;
    // The value is a semicolon list and only its first item counts: "a.desktop;b.desktop;" gives
    // "a.desktop", while ";b.desktop" gives nullopt.
    std::string_view first = trimmed(std::string_view(*value).substr(0, value->find(';')));
    if (first.empty()) return std::nullopt;
    return std::string(first);
}

std::string with_default_handler(std::string_view mimeapps, std::string_view mime_type, std::string_view entry) {
    // Written as mime_type=entry with no spaces, replacing any list the type had before.
    const std::string line = std::string(mime_type) + "=" + std::string(entry);
    std::string out;
    bool inside = false, placed = false;
    for_each_line(mimeapps, [&](std::string_view current) {
        std::string_view bare = trimmed(current);
        if (!bare.empty() && bare.front() == '[') {
            inside = bare == defaults_group;
            out.append(current) += '\n';
            // Goes right after the first [Default Applications] header only; `placed` keeps later
            // duplicate headers from getting a second copy.
            if (inside && !placed) out += line + '\n';
            placed = placed || inside;
            return;
        }
        // Older lines for the type in that group give way to the one written above.
        std::size_t equals = bare.find('=');
        // Old lines for the type are dropped from every [Default Applications] group, duplicates
        // included, so only the new line remains.
        if (inside && equals != std::string_view::npos && trimmed(bare.substr(0, equals)) == mime_type) return;
        out.append(current) += '\n';
    });
    // With no such group, one is appended at the end of the text.
    if (!placed) {
        // `out` always ends in '\n' when non-empty, so one more gives a blank separator line:
        // "x\n" becomes "x\n\n[Default Applications]\ntype=entry\n".
        if (!out.empty() && !out.ends_with("\n\n")) out += '\n';
        out.append(defaults_group) += '\n';
        out += line + '\n';
    }
    return out;
}

bool is_file_manager_entry(std::string_view entry) {
    auto categories = key_file_value(entry, "[Desktop Entry]", "Categories");
    if (!categories) return false;
    std::string_view rest = *categories;
    // Walks the semicolon list item by item, trimming each; with "Utility;FileManager;" the second
    // item matches.
    while (!rest.empty()) {
        std::size_t end = rest.find(';');
        if (trimmed(rest.substr(0, end)) == "FileManager") return true;
        // The last item may lack a closing ';'.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

std::optional<std::vector<std::string>> exec_arguments(std::string_view exec, const std::string& path,
                                                       const std::string& url) {
    auto line = unescaped_value(exec);
    if (!line) return std::nullopt;
    // A first word containing '%' is rejected, since the program to run must be named literally.
    auto words = exec_words(*line);
    // The program itself is named, never filled in.
    if (!words || words->empty() || words->front().find('%') != std::string::npos) return std::nullopt;
    std::vector<std::string> arguments;
    bool took_file = false;
    for (const auto& word : *words) {
        std::string out;
        bool dropped = false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '%') {
                out += word[i];
                continue;
            }
            // A lone '%' at the end of a word is malformed.
            if (++i == word.size()) return std::nullopt;
            char code = word[i];
            if (code == '%') {
                out += '%';
            } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
                // Each occurrence inserts the whole path or url once, so %F and %U pass a single
                // file.
                out += (code == 'f' || code == 'F') ? path : url;
                took_file = true;
            } else {
                dropped = true;  // icon, name, entry path and the deprecated codes
            }
        }
        // A word made only of dropped codes, such as "%i", vanishes; text around a dropped code
        // stays. "nautilus --new-window %U" gives ["nautilus", "--new-window", url].
        if (!(dropped && out.empty())) arguments.push_back(std::move(out));
    }
    // A line with no file code is refused, since running it would open nothing; an empty program
    // word is refused too.
    if (!took_file || arguments.empty() || arguments.front().empty()) return std::nullopt;
    return arguments;
}

}  // namespace qm::os::linux_shell
