#pragma once
// The release manifest a server publishes at /updates/latest.json:
//
//   {"version": "0.1.18", "notes": "...", "pub_date": "2025-03-01T09:05:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "BASE64", "size": 123}}}
//
// `notes` and `pub_date` may be absent or null; `signature` is the Base64 of the installer's
// minisign signature file and `size` the installer's exact length in bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qm {

struct ReleaseManifest {
    std::string version;
    std::optional<std::string> notes;
    // Already in the page's form, see format_release_date.
    std::optional<std::string> date;
    std::string url;
    std::string signature;
    std::uint64_t size = 0;
};

// The largest installer the updater accepts.
inline constexpr std::uint64_t max_installer_size = std::uint64_t(1) << 30;

// This build's key in `platforms`.
std::string_view platform_key();

Result<ReleaseManifest> parse_release_manifest(std::string_view text);

// RFC 3339 ("2025-03-01T09:05:00.250+01:00") to "2025-03-01 9:05:00.25 +01:00:00"; none when
// the text is no valid date and time.
std::optional<std::string> format_release_date(std::string_view rfc3339);

}  // namespace qm
