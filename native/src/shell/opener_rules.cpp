/*
 * Filters what the page passes to the desktop opener. `mailto_without_attachments` splits a mail
 * link's query on "&" and drops each field whose name `field_name` normalises to a file field.
 * `revealable_path` resolves the path and its roots with links followed and accepts the file only
 * strictly inside one of them, so a link inside a root is judged by its target. `reveal_roots`
 * builds those roots.
 */
#include "shell/opener_rules.h"

#include <array>

namespace qm {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> file_fields = {"attach", "attachment", "attachments"};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The field's name as a mail program reads it: percent-decoded, lower-cased, without the white
// space and control characters around it.
std::string field_name(std::string_view field) {
    std::string_view raw = field.substr(0, field.find('='));
    std::string name;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        // An incomplete or non-hex escape stays literal; "%41ttach" decodes to "attach".
        if (c == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
            c = char(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
            i += 2;
        } else if (c == '+') {
            c = ' ';
        }
        name.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
    // Control characters, the space and DEL.
    auto blank = [](unsigned char c) { return c <= 0x20 || c == 0x7f; };
    while (!name.empty() && blank(name.back())) name.pop_back();
    std::size_t start = 0;
    while (start < name.size() && blank(name[start])) ++start;
    return name.substr(start);
}

bool is_file_field(std::string_view field) {
    std::string name = field_name(field);
    for (std::string_view known : file_fields)
        if (name == known) return true;
    return false;
}

bool is_mailto(std::string_view url) {
    constexpr std::string_view scheme = "mailto:";
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        char c = url[i];
        // The scheme matches in any letter case, as in "MAILTO:".
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != scheme[i]) return false;
    }
    return true;
}

bool strictly_inside(const fs::path& file, const fs::path& root) {
    fs::path relative = file.lexically_relative(root);
    // Empty on different roots, "." for the root itself, a leading ".." outside: with root /a,
    // /a/b gives "b" and /ab gives "../ab".
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace

std::string mailto_without_attachments(std::string_view url) {
    std::size_t question = url.find('?');
    // Other links and mail links without a query come back unchanged.
    if (!is_mailto(url) || question == std::string_view::npos) return std::string(url);
    std::string kept;
    std::string_view query = url.substr(question + 1);
    while (true) {
        std::size_t amp = query.find('&');
        std::string_view field = query.substr(0, amp);
        // Empty fields from "&&" are dropped as well.
        if (!field.empty() && !is_file_field(field)) {
            if (!kept.empty()) kept.push_back('&');
            kept.append(field);
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    std::string result(url.substr(0, question));
    // No "?" is left when every field goes: "mailto:x@y?subject=hi&attach=f" gives
    // "mailto:x@y?subject=hi".
    if (!kept.empty()) result.append("?").append(kept);
    return result;
}

Result<fs::path> revealable_path(std::string_view path, std::span<const fs::path> roots) {
    const fs::path given(path);
    std::error_code error;
    // A relative path gets the same answer as a missing one.
    if (!given.is_absolute()) return fail("path not found");
    const fs::path file = fs::canonical(given, error);
    if (error) return fail("path not found");
    for (const fs::path& root : roots) {
        // A root that cannot be resolved is skipped.
        const fs::path resolved = fs::canonical(root, error);
        if (!error && strictly_inside(file, resolved)) return file;
    }
    return fail("path not found");
}

std::vector<fs::path> reveal_roots(const fs::path& profile_dir, const std::optional<fs::path>& downloads,
                                   const std::optional<fs::path>& home) {
    // The profile folder is always a root; `revealable_path` resolves it later.
    std::vector<fs::path> roots{profile_dir};
    if (!downloads) return roots;
    std::error_code error;
    // `weakly_canonical` also works for a Downloads folder that does not exist yet.
    const fs::path folder = fs::weakly_canonical(*downloads, error);
    if (error) return roots;
    if (home) {
        const fs::path own = fs::weakly_canonical(*home, error);
        // A Downloads folder equal to the home folder or above it is left out.
        if (error || folder == own || strictly_inside(own, folder)) return roots;
    }
    roots.push_back(folder);
    return roots;
}

}  // namespace qm
