#pragma once
// Base64 on the native side: the standard alphabet with "=" padding. Decoding is strict: only the
// canonical text of some byte string is accepted (exact padding, zero unused bits, nothing else).
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/secret_bytes.h"

namespace qm {

std::string base64_encode(std::span<const unsigned char> bytes);

// For texts that are secrets themselves (a stored device secret): wiped when released.
SecretBytes base64_encode_secret(std::span<const unsigned char> bytes);

// nullopt for any text that is not canonical Base64.
std::optional<SecretBytes> base64_decode(std::string_view text);

}  // namespace qm
