#pragma once
// Device key pairs per server and profile, media keys, and media-key envelopes (libsodium sealed
// boxes) with the fingerprint users compare. Keys and envelopes travel as strict Base64.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "lib/result.h"
#include "lib/secret_bytes.h"

namespace qm {

class CommandTable;
namespace os {
class CredentialStore;
}

inline constexpr std::size_t key_size = 32;
// Ephemeral public key (32), Poly1305 tag (16), encrypted media key (32).
inline constexpr std::size_t envelope_size = 80;
// Its strict Base64 text: no other length can hold an envelope.
inline constexpr std::size_t envelope_text_size = (envelope_size + 2) / 3 * 4;

using PublicKey = std::array<unsigned char, key_size>;

struct DeviceKey {
    SecretBytes secret;  // the 32 raw bytes as stored, not clamped
    PublicKey public_key;
};

// The X25519 public key of a raw secret, computed from a clamped copy that is wiped afterwards.
DeviceKey device_key_from_secret(SecretBytes secret);

// The server's stored device key; nullopt when there is none; "invalid_server",
// "credential_read: ..." or "device_key_corrupt".
Result<std::optional<DeviceKey>> load_device_key(os::CredentialStore* store, std::string_view profile,
                                                 std::string_view server);

// 32 bytes from the system's cryptographic generator.
SecretBytes random_key();

// Base64 envelope of a Base64 media key sealed to a Base64 device public key.
Result<std::string> seal_envelope(std::string_view public_key, std::string_view media_key);

// Base64 media key from a Base64 envelope addressed to `key`; "envelope_invalid" otherwise.
Result<std::string> open_envelope(const DeviceKey& key, std::string_view envelope);

// Six groups of five digits: bytes 5i..5i+4 big-endian, modulo 100000.
std::string fingerprint_of(const PublicKey& key);

// The fingerprint of a Base64 public key, or "public_key_invalid".
Result<std::string> key_fingerprint(std::string_view public_key);

// device_key, e2ee_open, e2ee_seal, e2ee_new_key, key_fingerprint (part of the vault's commands).
void add_e2ee_commands(CommandTable& table);

}  // namespace qm
