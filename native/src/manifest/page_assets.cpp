#include "manifest/page_assets.h"

#include <algorithm>
#include <array>
#include <utility>

#include "lib/text.h"

namespace qm {

namespace {

constexpr auto mime_types = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"css", "text/css; charset=utf-8"},
    {"gif", "image/gif"},
    {"htm", "text/html; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"mp3", "audio/mpeg"},
    {"ogg", "audio/ogg"},
    {"opus", "audio/ogg"},
    {"otf", "font/otf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain; charset=utf-8"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
});

std::string html_attribute(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> asset_path_for(std::string_view request_path) {
    if (request_path.empty() || request_path == "/") return "index.html";
    if (request_path.front() != '/') return std::nullopt;
    std::string_view rest = request_path.substr(1);
    // Segment by segment: no empty, "." or ".." segments and no backslashes, so a request never
    // names anything outside the embedded folder.
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find('/', start);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view segment = rest.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == ".." || segment.find('\\') != std::string_view::npos ||
            segment.find('\0') != std::string_view::npos)
            return std::nullopt;
        start = end + 1;
    }
    return std::string(rest);
}

std::string_view mime_type_for(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
    std::string extension = ascii_lower(name.substr(dot + 1));
    auto it = std::ranges::lower_bound(mime_types, std::string_view(extension), {},
                                       &std::pair<std::string_view, std::string_view>::first);
    if (it == mime_types.end() || it->first != extension) return "application/octet-stream";
    return it->second;
}

// Where the end of the first `<tag ...>` lies in the lower-cased document, past its ">".
static std::optional<std::size_t> after_open_tag(const std::string& folded, std::string_view tag) {
    std::size_t at = folded.find(tag);
    // "<header" is not "<head".
    while (at != std::string::npos && at + tag.size() < folded.size() &&
           std::isalnum(static_cast<unsigned char>(folded[at + tag.size()])))
        at = folded.find(tag, at + tag.size());
    if (at == std::string::npos) return std::nullopt;
    std::size_t close = folded.find('>', at);
    if (close == std::string::npos) return std::nullopt;
    return close + 1;
}

std::string with_csp_meta(std::string_view html, std::string_view policy) {
    std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + html_attribute(policy) + "\">";
    std::string folded = ascii_lower(html);
    // A meta without a head element still lands in the implied head, as long as it follows the
    // doctype (before it the document would fall into quirks mode).
    auto at = after_open_tag(folded, "<head");
    if (!at) at = after_open_tag(folded, "<html");
    if (!at) at = after_open_tag(folded, "<!doctype");
    std::size_t pos = at.value_or(0);
    return std::string(html.substr(0, pos)) + meta + std::string(html.substr(pos));
}

}  // namespace qm
