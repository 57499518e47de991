#include "lib/invite.h"

#include <algorithm>
#include <fmt/format.h>

namespace qm {

namespace {

constexpr std::string_view invite_prefix = "quillmarch://invite/";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// At most five digits keep the value below 100000, so the unsigned sum cannot overflow; "0" and
// "65536" both fail the range check.
bool parse_port(std::optional<std::string_view> port) {
    if (!port) return true;
    if (port->empty() || port->size() > 5) return false;
    unsigned value = 0;
    for (char c : *port) {
        if (!is_ascii_digit(c)) return false;
        value = value * 10 + unsigned(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// Only the first colon splits, so a second colon lands in the port and fails its digit check.
// Example: "Example.COM:8080" becomes "example.com:8080".
std::optional<std::string> normalize_host(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');

    std::string_view whole = lowered;
    std::string_view host = whole;
    std::optional<std::string_view> port;
    if (auto colon = whole.find(':'); colon != std::string_view::npos) {
        host = whole.substr(0, colon);
        port = whole.substr(colon + 1);
    }
    if (host.empty() || host.size() > 253) return std::nullopt;
    bool chars_ok = std::ranges::all_of(host, [](char c) {
        return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || c == '-' || c == '.';
    });
    if (!chars_ok) return std::nullopt;
    auto is_edge = [](char c) { return c == '.' || c == '-'; };
    if (is_edge(host.front()) || is_edge(host.back())) return std::nullopt;
    if (host.find("..") != std::string_view::npos) return std::nullopt;
    if (!parse_port(port)) return std::nullopt;
    return lowered;
}

bool is_local_host(std::string_view host) {
    auto name = host.substr(0, host.find(':'));
    return name == "localhost" || name == "127.0.0.1";
}

std::optional<std::string> parse_invite_link(std::string_view text) {
    if (!text.starts_with(invite_prefix)) return std::nullopt;
    auto rest = text.substr(invite_prefix.size());
    // One trailing slash is dropped, so ".../host/abcd1234/" is accepted; a code that still holds
    // a slash fails the alphanumeric check.
    if (rest.ends_with('/')) rest.remove_suffix(1);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto host = normalize_host(rest.substr(0, slash));
    if (!host) return std::nullopt;
    auto code = rest.substr(slash + 1);
    // The code must be 8 to 32 ASCII letters or digits and is copied into the address unchanged,
    // case included.
    if (code.size() < 8 || code.size() > 32 || !std::ranges::all_of(code, is_ascii_alnum)) return std::nullopt;
    const char* scheme = is_local_host(*host) ? "http" : "https";
    return fmt::format("{}://{}/invite/{}", scheme, *host, code);
}

}  // namespace qm
