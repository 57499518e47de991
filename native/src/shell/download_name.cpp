/*
 * Turns a server-chosen file name into one local file name and reserves a file under it.
 * `safe_download_name` keeps the last path part, walks it character by character through
 * `clean_characters`, trims dots and blanks, shortens it and prefixes device names.
 * `reserve_download_file` then creates that name or a numbered variant exclusively, so an existing
 * file is never overwritten. `is_server_download` separately checks that a URL shares the server's
 * origin.
 */
#include "shell/download_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "lib/os_error.h"
#include "lib/text.h"
#include "update/server_url.h"

namespace qm {

namespace fs = std::filesystem;

namespace {

// Counted in bytes; `cut_utf8` keeps the cut on a character boundary.
constexpr std::size_t max_name_bytes = 200;
// Bytes including the dot; a longer extension is cut along with the stem.
constexpr std::size_t max_extension_bytes = 20;
// With n from 0 to 9999, at most 10000 names are tried.
constexpr unsigned max_numbered = 9999;

// The code point of the UTF-8 character at `at` of `length` bytes.
char32_t code_point(std::string_view text, std::size_t at, std::size_t length) {
    auto byte = [&](std::size_t i) { return char32_t(static_cast<unsigned char>(text[at + i])); };
    if (length == 1) return byte(0);
    // The lead byte keeps 8 − (length + 1) bits: for "é" (C3 A9), 0xC3 & 0x1F = 3, then (3 << 6) |
    // 0x29 = 0xE9.
    char32_t value = byte(0) & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3F);
    return value;
}

bool is_dropped(char32_t c) {
    // The C0 and C1 control ranges.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    // Marks and overrides that make "txt.exe" read as "exe.txt".
    if (c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
        return true;
    return false;
}

bool is_replaced(char32_t c) {
    // Slashes and backslashes never get here: only the part after the last one is cleaned.
    constexpr std::u32string_view refused = U"<>:\"|?*";
    return refused.find(c) != std::u32string_view::npos;
}

// Valid characters only, without the dropped ones and with the refused ones as "_".
std::string clean_characters(std::string_view part) {
    std::string clean;
    for (std::size_t at = 0; at < part.size();) {
        std::size_t length = utf8_char_length(part, at);
        // A length of 0 marks a byte that starts no valid character; it is skipped alone.
        if (length == 0) {
            ++at;
            continue;
        }
        char32_t c = code_point(part, at, length);
        if (is_replaced(c))
            clean.push_back('_');
        else if (!is_dropped(c))
            clean.append(part.substr(at, length));
        at += length;
    }
    return clean;
}

std::string trimmed(std::string_view name) {
    // A name of only dots and blanks, such as "..", becomes empty.
    std::size_t start = name.find_first_not_of(". ");
    if (start == std::string_view::npos) return {};
    std::size_t end = name.find_last_not_of(". ");
    return std::string(name.substr(start, end - start + 1));
}

std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower;
}

// Device names that Windows opens instead of a file, with any extension.
bool is_reserved(std::string_view name) {
    // The stem ends at the first dot, so "CON.txt" and "con .log" are both device names.
    std::string stem = lower_ascii(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    constexpr std::array<std::string_view, 4> devices = {"con", "prn", "aux", "nul"};
    for (std::string_view device : devices)
        if (stem == device) return true;
    // "com1" to "lpt9" count, "com0" does not.
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

// The position of the extension's dot; npos without an extension.
std::size_t extension_dot(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".profile" numbered gives ".profile
    // (2)".
    return dot == 0 ? std::string_view::npos : dot;
}

std::string shortened(std::string_view name) {
    if (name.size() <= max_name_bytes) return std::string(name);
    std::size_t dot = extension_dot(name);
    std::string_view extension;
    // Only an extension of at most 20 bytes survives the cut whole.
    if (dot != std::string_view::npos && name.size() - dot <= max_extension_bytes) extension = name.substr(dot);
    std::string_view stem = cut_utf8(name.substr(0, name.size() - extension.size()), max_name_bytes - extension.size());
    // Trimmed again, as the cut can leave a trailing dot or blank before the extension.
    return trimmed(stem) + std::string(extension);
}

}  // namespace

std::string safe_download_name(std::string_view server_name) {
    std::size_t slash = server_name.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? server_name : server_name.substr(slash + 1);
    // The cleaning runs first, so that control and override characters cannot shield dots or
    // blanks from the trim.
    std::string name = shortened(trimmed(clean_characters(last)));
    if (name.empty()) return "download";
    // "nul.txt" becomes "_nul.txt".
    if (is_reserved(name)) name = "_" + name;
    return name;
}

std::string numbered_download_name(std::string_view name, unsigned n) {
    if (n == 0) return std::string(name);
    std::size_t dot = extension_dot(name);
    // Without a dot the whole name is the stem.
    std::string_view stem = name.substr(0, dot);
    std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

Result<fs::path> reserve_download_file(const fs::path& folder, std::string_view name) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(os_error_text(error));
    for (unsigned n = 0; n <= max_numbered; ++n) {
        fs::path file = folder / numbered_download_name(name, n);
        // O_EXCL fails on an existing name, so a concurrent download cannot claim the same file;
        // O_NOFOLLOW refuses a link as the last component. The empty file stays as the
        // reservation.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return file;
        }
        // Any error other than an existing name ends the search.
        if (errno != EEXIST) return fail(os_error_text(errno));
    }
    // All 10000 names exist.
    return fail(os_error_text(EEXIST));
}

bool is_server_download(std::string_view server, std::string_view url) {
    auto from = parse_url_origin(url);
    auto own = parse_url_origin(server);
    // A URL or server that cannot be parsed, or a scheme other than http or https, is refused.
    if (!from || !own || (from->scheme != "http" && from->scheme != "https")) return false;
    return from->scheme == own->scheme && from->host == own->host && from->port == own->port;
}

}  // namespace qm
