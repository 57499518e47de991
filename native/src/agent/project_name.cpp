/*
 * Derives a short, displayable project name from a working-directory path. project_name parses the
 * path in POSIX or Windows style and gives up if the path is relative or is the home folder.
 * Otherwise it checks the path and its ancestors, up to 32 folders, with lookup.has_git, stopping
 * at home. The last name of the folder it finds, or of the path itself, is stripped of invisible
 * characters, capped at 40 characters and trimmed of white space. Home comparisons use copies
 * lower-cased by lower_case_full. project_name_from_cwd supplies the home folder from the
 * environment and a stat of ".git".
 */
#include "agent/project_name.h"

#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <cstdlib>
#include <vector>

namespace qm {

namespace {

// --- UTF-8 ------------------------------------------------------------------------------------

// Decodes one character at `i` and advances; -1 (advancing one byte) for an invalid sequence.
long next_char(std::string_view text, std::size_t& i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return ++i, c;
    // Lead bytes C2..DF take one continuation byte, E0..EF two and F0..F4 three; C0, C1, F5..FF
    // and stray continuation bytes get 0 and are invalid.
    std::size_t extra = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    // A sequence cut off by the end of the text is invalid; for example, a trailing E2 82 needs
    // i+2 to be in range, and it is not.
    if (extra == 0 || i + extra >= text.size()) return ++i, -1;
    // Keeps the payload bits of the lead byte: mask 0x1F for one extra byte, 0x0F for two, 0x07
    // for three.
    long cp = c & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
        auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80) return ++i, -1;
        cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr long min_for[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values above 0x10FFFF and
    // surrogates. Advancing by one byte lets the bytes that follow be decoded again.
    if (cp < min_for[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return ++i, -1;
    i += extra + 1;
    return cp;
}

// Encodes one code point; callers pass only values that decode produced, so the value is always in
// range.
void append_char(std::string& out, long cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::vector<long> decode(std::string_view text) {
    std::vector<long> chars;
    for (std::size_t i = 0; i < text.size();) {
        long cp = next_char(text, i);
        // Each failed start becomes one U+FFFD; for example, "a", FF, "b" decodes to a, U+FFFD, b.
        chars.push_back(cp < 0 ? 0xFFFD : cp);
    }
    return chars;
}

// --- Lower-casing -----------------------------------------------------------------------------

locale_t unicode_locale() {
    // Created once. It is null when the locale is missing, and then non-ASCII characters are left
    // unchanged and count as uncased.
    static locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return locale;
}

long lower_simple(long cp) {
    if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
    locale_t locale = unicode_locale();
    return locale ? long(::towlower_l(wint_t(cp), locale)) : cp;
}

bool is_cased(long cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    locale_t locale = unicode_locale();
    // Counts a character as cased when it has a different lower-case or upper-case form under the
    // locale.
    return locale && (long(::towlower_l(wint_t(cp), locale)) != cp || long(::towupper_l(wint_t(cp), locale)) != cp);
}

// The common case-ignorable characters: apostrophes, word-inner punctuation, combining marks.
bool is_case_ignorable(long cp) {
    return cp == '\'' || cp == '.' || cp == ':' || cp == '^' || cp == '`' || cp == 0xAD || cp == 0xB7 || cp == 0x2018 ||
           cp == 0x2019 || (cp >= 0x300 && cp <= 0x36F);
}

// Σ is final when a cased letter comes before it and none after it (case-ignorables skipped).
bool is_final_sigma(const std::vector<long>& chars, std::size_t at) {
    // Walks backwards past case-ignorables; the first other character decides. For "ΟΔΟΣ", the Σ
    // has a cased Ο before it and nothing after, so it becomes ς.
    std::size_t i = at;
    bool before = false;
    while (i > 0) {
        long cp = chars[--i];
        if (is_case_ignorable(cp)) continue;
        before = is_cased(cp);
        break;
    }
    if (!before) return false;
    for (std::size_t k = at + 1; k < chars.size(); ++k) {
        if (is_case_ignorable(chars[k])) continue;
        return !is_cased(chars[k]);
    }
    // Reaching the end with only ignorables after the sigma also makes it final.
    return true;
}

// --- Paths --------------------------------------------------------------------------------------

enum class PrefixKind { none, disk, verbatim, verbatim_unc, verbatim_disk, device, unc };

struct ParsedPath {
    PrefixKind kind = PrefixKind::none;
    std::string prefix;
    bool has_root = false;
    std::vector<std::string> names;  // "." and empty names dropped; ".." kept

    bool is_absolute(PathStyle style) const {
        if (style == PathStyle::posix) return has_root;
        // In Windows style, any prefix is absolute except a bare drive: "C:\x" is absolute, but
        // "C:x" and "\x" are not.
        return kind != PrefixKind::none && (kind != PrefixKind::disk || has_root);
    }
};

bool is_separator(char c, PathStyle style, bool verbatim) {
    if (style == PathStyle::posix) return c == '/';
    // Verbatim paths accept only the backslash as a separator.
    return c == '\\' || (!verbatim && c == '/');
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool starts_with_ignore_ascii_case(std::string_view text, std::string_view start) {
    if (text.size() < start.size()) return false;
    for (std::size_t i = 0; i < start.size(); ++i)
        if (lower_simple(static_cast<unsigned char>(text[i])) != lower_simple(static_cast<unsigned char>(start[i])))
            return false;
    return true;
}

// Takes the text up to the next separator off `rest`, and that separator with it.
std::string_view take_component(std::string_view& rest, bool verbatim) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end], PathStyle::windows, verbatim)) ++end;
    std::string_view part = rest.substr(0, end);
    // Removes the separator if there is one; min keeps the removal within the text when the
    // component runs to the end.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    return part;
}

// The Windows prefixes: C:, \\server\share, \\?\C:, \\?\UNC\server\share, \\?\name, \\.\name.
std::string_view parse_windows_prefix(std::string_view path, ParsedPath& out, bool& verbatim) {
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 2 && sep(path[0]) && sep(path[1])) {
        std::string_view rest = path.substr(2);
        // The verbatim form must use backslashes exactly, whereas the check above accepts either
        // slash.
        if (path.starts_with("\\\\?\\")) {
            verbatim = true;
            rest = path.substr(4);
            if (starts_with_ignore_ascii_case(rest, "UNC\\")) {
                rest.remove_prefix(4);
                std::string_view server = take_component(rest, true);
                std::string_view share = take_component(rest, true);
                out.kind = PrefixKind::verbatim_unc;
                out.prefix = std::string("\\\\?\\UNC\\") + std::string(server) + "\\" + std::string(share);
            } else if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':' &&
                       (rest.size() == 2 || rest[2] == '\\')) {
                out.kind = PrefixKind::verbatim_disk;
                out.prefix = "\\\\?\\" + std::string(rest.substr(0, 2));
                rest.remove_prefix(2);
            } else {
                out.kind = PrefixKind::verbatim;
                out.prefix = "\\\\?\\" + std::string(take_component(rest, true));
            }
            out.has_root = true;
            return rest;
        }
        if (rest.size() >= 2 && rest[0] == '.' && sep(rest[1])) {
            rest.remove_prefix(2);
            out.kind = PrefixKind::device;
            out.prefix = "\\\\.\\" + std::string(take_component(rest, false));
            out.has_root = true;
            return rest;
        }
        std::string_view server = take_component(rest, false);
        std::string_view share = take_component(rest, false);
        // A UNC prefix needs both a server and a share name.
        if (!server.empty() && !share.empty()) {
            out.kind = PrefixKind::unc;
            out.prefix = "\\\\" + std::string(server) + "\\" + std::string(share);
            out.has_root = true;
            return rest;
        }
        // Otherwise the path counts as rooted without a prefix, and its names are parsed from the
        // full text. "\\server" alone yields kind none and the name "server", so it is not
        // absolute.
        out.has_root = true;
        return path;
    }
    if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
        out.kind = PrefixKind::disk;
        out.prefix = std::string(path.substr(0, 2));
        path.remove_prefix(2);
    }
    // Called with and without a drive: "C:\x" is rooted, "C:x" is not.
    out.has_root = !path.empty() && sep(path[0]);
    return path;
}

ParsedPath parse_path(std::string_view path, PathStyle style) {
    ParsedPath out;
    bool verbatim = false;
    std::string_view rest = path;
    if (style == PathStyle::windows)
        rest = parse_windows_prefix(path, out, verbatim);
    else
        out.has_root = !path.empty() && path[0] == '/';
    std::size_t start = 0;
    // The extra pass at i == rest.size() flushes the last name.
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !is_separator(rest[i], style, verbatim)) continue;
        std::string_view name = rest.substr(start, i - start);
        if (!name.empty() && name != ".") out.names.emplace_back(name);
        start = i + 1;
    }
    return out;
}

// Compares all of a with the first b_names names of b. Home /home/ann against /home/ann/src with
// b_names 2 gives true; with 3 it gives false.
bool same_folder(const ParsedPath& a, const ParsedPath& b, std::size_t b_names) {
    if (a.kind != b.kind || a.prefix != b.prefix || a.has_root != b.has_root || a.names.size() != b_names ||
        b.names.size() < b_names)
        return false;
    for (std::size_t i = 0; i < b_names; ++i)
        if (a.names[i] != b.names[i]) return false;
    return true;
}

// With zero names, the result is the prefix followed by one separator, for example "/" for the
// POSIX root.
std::string folder_text(const ParsedPath& path, std::size_t names, PathStyle style) {
    const char* sep = style == PathStyle::windows ? "\\" : "/";
    std::string text = path.prefix;
    if (path.has_root) text += sep;
    for (std::size_t i = 0; i < names; ++i) {
        if (i > 0) text += sep;
        text += path.names[i];
    }
    return text;
}

// --- Names --------------------------------------------------------------------------------------

bool is_invisible(long cp) {
    // Covers C0 and C1 controls, DEL and the listed format code points.
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069) || cp == 0x061C || cp == 0xFEFF;
}

// The Unicode White_Space property.
bool is_white_space(long cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

constexpr std::size_t max_name_chars = 40;
constexpr std::size_t max_folders_searched = 32;

std::optional<std::string> clean_name(std::string_view name) {
    std::vector<long> kept;
    for (long cp : decode(name)) {
        // Only kept characters count toward the cap; everything after the 40th is dropped, and
        // trimming can shorten the name further.
        if (kept.size() == max_name_chars) break;
        if (!is_invisible(cp)) kept.push_back(cp);
    }
    std::size_t begin = 0, end = kept.size();
    while (begin < end && is_white_space(kept[begin])) ++begin;
    while (end > begin && is_white_space(kept[end - 1])) --end;
    // A name made up only of invisible or white-space characters gives none.
    if (begin == end) return std::nullopt;
    std::string out;
    for (std::size_t i = begin; i < end; ++i) append_char(out, kept[i]);
    return out;
}

std::optional<ParsedPath> parse_home(const std::optional<std::string>& home, PathStyle style) {
    if (!home) return std::nullopt;
    // Home goes through the same lossy decoding and lower-casing as the path, so equal folders
    // compare equal byte for byte.
    return parse_path(lower_case_full(to_text_lossy(*home)), style);
}

}  // namespace

std::string to_text_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (long cp : decode(bytes)) append_char(out, cp);
    return out;
}

std::string lower_case_full(std::string_view text) {
    std::vector<long> chars = decode(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        long cp = chars[i];
        if (cp == 0x130) {
            append_char(out, 'i');
            append_char(out, 0x307);
        } else if (cp == 0x3A3) {
            append_char(out, is_final_sigma(chars, i) ? 0x3C2 : 0x3C3);
        } else {
            append_char(out, lower_simple(cp));
        }
    }
    return out;
}

bool paths_equal_ignore_case(const std::optional<std::string>& home, std::string_view path, PathStyle style) {
    auto parsed_home = parse_home(home, style);
    if (!parsed_home) return false;
    ParsedPath other = parse_path(lower_case_full(to_text_lossy(path)), style);
    // Passing all of other's names makes this an exact match: both paths must have the same number
    // of names.
    return same_folder(*parsed_home, other, other.names.size());
}

std::optional<std::string> project_name(std::string_view cwd, const ProjectLookup& lookup) {
    const PathStyle style = lookup.style;
    std::string_view path = cwd;
    // Strips "\\?\" from verbatim non-UNC paths, so "\\?\C:\x" parses as "C:\x"; verbatim UNC
    // paths keep their prefix.
    if (style == PathStyle::windows && path.starts_with("\\\\?\\") &&
        !starts_with_ignore_ascii_case(path.substr(4), "UNC\\"))
        path.remove_prefix(4);

    ParsedPath parsed = parse_path(path, style);
    if (!parsed.is_absolute(style)) return std::nullopt;
    auto home = parse_home(lookup.home, style);
    // Compared in lower case; the original letters are what is shown.
    ParsedPath lowered = parse_path(lower_case_full(to_text_lossy(path)), style);
    auto is_home = [&](std::size_t names) { return home && same_folder(*home, lowered, names); };
    if (is_home(lowered.names.size())) return std::nullopt;

    std::size_t folder_names = parsed.names.size();
    // Network paths are never probed with has_git; their name is the last folder of the path.
    bool network = style == PathStyle::windows && (path.starts_with("\\\\") || path.starts_with("//"));
    // The walk runs only when lower-casing kept the same number of names, so that index n means
    // the same folder in both.
    if (!network && lowered.names.size() == parsed.names.size()) {
        std::size_t names = parsed.names.size();
        for (std::size_t examined = 0; examined < max_folders_searched; ++examined) {
            // The home folder and everything above it never count as a project.
            if (is_home(names)) break;
            if (lookup.has_git && lookup.has_git(folder_text(parsed, names, style))) {
                folder_names = names;
                break;
            }
            // names == 0 is the root itself, which is still probed before the loop ends.
            if (names == 0) break;
            --names;
        }
    }
    // A path with no names, such as "/", gives none.
    if (folder_names == 0) return std::nullopt;
    const std::string& name = parsed.names[folder_names - 1];
    if (name == "..") return std::nullopt;
    return clean_name(name);
}

std::optional<std::string> project_name_from_cwd(std::string_view cwd) {
    ProjectLookup lookup;
    lookup.style = PathStyle::posix;
    // USERPROFILE takes precedence over HOME; if neither is set, home is empty and no folder
    // counts as home.
    if (const char* profile = std::getenv("USERPROFILE"))
        lookup.home = profile;
    else if (const char* home = std::getenv("HOME"))
        lookup.home = home;
    lookup.has_git = [](const std::string& folder) {
        // The root gets "/.git" instead of "//.git".
        std::string entry = folder == "/" ? "/.git" : folder + "/.git";
        struct stat st {};
        // Any entry that stat can reach counts, so a ".git" file is enough as well as a folder.
        return ::stat(entry.c_str(), &st) == 0;
    };
    return project_name(cwd, lookup);
}

}  // namespace qm
