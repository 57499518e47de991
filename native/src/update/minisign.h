#pragma once
// Checks of minisign signatures: Ed25519 over the file ("Ed") or over its BLAKE2b-512 hash ("ED"),
// plus the signature over the trusted comment.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "os/installer_host.h"

namespace qm {

struct MinisignCheck {
    // Base64 of the two-line public-key file.
    std::string_view pubkey;
    // Base64 of the signature file as the release manifest carries it.
    std::string_view signature;
    // When set, the trusted comment must hold exactly one "version:" field with this exact text.
    std::optional<std::string_view> signed_version;
};

// Success only when the key ids match, both signatures verify and the signed-version rule holds.
Status verify_minisign(std::span<const std::uint8_t> data, const MinisignCheck& check);

// The same for a file on disk through the digest made while it was written; only the legacy
// signature over the bytes themselves reads the file again (and requires the same digest).
Status verify_minisign_file(const os::InstallerFile& file, const MinisignCheck& check);

// The value of the trusted comment's single "version:" field; fields are separated by tabs or
// spaces. None when there is no such field or more than one.
std::optional<std::string> signed_version_of(std::string_view trusted_comment);

// Strict standard Base64 (canonical padding) into bytes.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace qm
