#pragma once
// The few URL facts the updater needs: scheme, host and port of an absolute URL.
// Hand-written, not libcurl's URL API: this is program logic, which never calls libcurl (only the
// Linux layer does), and the updater must read a server address as the page reads it,
// by the URL standard (lower case, default ports dropped, tabs and line breaks removed as browsers
// do), so that both name the same server; libcurl reads addresses by rules of its own, which differ
// from the browser's in places.
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qm {

struct UrlOrigin {
    std::string scheme;                 // lower-cased
    std::string host;                   // lower-cased; IPv6 literals keep their brackets
    std::optional<std::uint16_t> port;  // absent when not written or the scheme's default
};

// Parses an absolute URL with an authority ("https://host:port/..."). Non-ASCII hosts, hosts with
// characters no host may hold, bad ports and texts without a scheme give none.
std::optional<UrlOrigin> parse_url_origin(std::string_view text);

// The release manifest's address for a server: "bad_server" when the text is no URL,
// "insecure_server" when its scheme is anything but https (local hosts included).
Result<std::string> update_endpoint(std::string_view server);

}  // namespace qm
