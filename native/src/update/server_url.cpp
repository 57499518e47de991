/*
 * Reads the scheme, host and port of a URL text as the URL standard's origin does, then turns a
 * server address into the updater's manifest address. The text is cleaned first. The scheme is cut
 * at the first colon and lower-cased, and the authority is cut out after the slashes with any user
 * info dropped. The host and port are then checked and normalized by the helpers above.
 * update_endpoint accepts only https and rebuilds the address from host and port alone.
 */
#include "update/server_url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

namespace qm {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Leading and trailing C0 controls and spaces are dropped, tabs and line breaks removed anywhere,
// as browsers do before parsing.
std::string clean(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string out;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool is_forbidden_host_char(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return true;  // controls, space, DEL and every non-ASCII byte
    return std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

std::optional<std::string> parse_host(std::string_view host) {
    if (host.empty()) return std::nullopt;
    // A bracketed host is an IPv6 literal: only the text between the brackets goes to inet_pton,
    // and the result keeps its brackets, so "[::1]" stays "[::1]" while "[]" fails.
    if (host.front() == '[') {
        if (host.back() != ']') return std::nullopt;
        std::string inner(host.substr(1, host.size() - 2));
        in6_addr address{};
        if (inet_pton(AF_INET6, inner.c_str(), &address) != 1) return std::nullopt;
        std::string out;
        for (char c : host) out += lower(c);
        return out;
    }
    // Every byte at or above 0x7f fails here, so a host in non-ASCII script is refused rather than
    // converted.
    if (std::ranges::any_of(host, is_forbidden_host_char)) return std::nullopt;
    std::string out;
    for (char c : host) out += lower(c);
    return out;
}

}  // namespace

std::optional<UrlOrigin> parse_url_origin(std::string_view raw) {
    std::string text = clean(raw);
    std::string_view rest = text;
    auto colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(rest[0])) return std::nullopt;
    UrlOrigin origin;
    for (char c : rest.substr(0, colon)) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        origin.scheme += lower(c);
    }
    rest.remove_prefix(colon + 1);
    bool special = is_special(origin.scheme);
    if (special) {
        // Web addresses tolerate any number of slashes or backslashes before the authority.
        while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    } else {
        // A non-special scheme without "//" has no authority, so "foo:bar" yields scheme "foo"
        // with an empty host and no port.
        if (!rest.starts_with("//")) return origin;
        rest.remove_prefix(2);
    }
    std::string_view authority = rest.substr(0, rest.find_first_of(special ? "/\\?#" : "/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    auto bracket = authority.rfind(']');
    auto port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
        host = authority.substr(0, port_colon);
        port = authority.substr(port_colon + 1);
    }
    auto parsed_host = parse_host(host);
    if (!parsed_host) {
        if (special || !host.empty()) return std::nullopt;
    } else {
        origin.host = std::move(*parsed_host);
    }
    if (!port.empty()) {
        if (!std::ranges::all_of(port, is_digit)) return std::nullopt;
        unsigned long value = 0;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // Too many digits overflow from_chars and fail; anything from 0 to 65535 passes.
        if (error != std::errc() || value > 65535) return std::nullopt;
        if (default_port(origin.scheme) != value) origin.port = std::uint16_t(value);
    }
    return origin;
}

Result<std::string> update_endpoint(std::string_view server) {
    auto origin = parse_url_origin(server);
    if (!origin) return fail("bad_server");
    if (origin->scheme != "https") return fail("insecure_server");
    std::string url = "https://" + origin->host;
    if (origin->port) url += ":" + std::to_string(*origin->port);
    return url + "/updates/latest.json";
}

}  // namespace qm
