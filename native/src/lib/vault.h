#pragma once
// Per-server secrets in the user's credential store: how a server address becomes a credential
// target, the checked read/write/delete around the store, and the session commands.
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

inline constexpr std::string_view kind_session = "session";
inline constexpr std::string_view kind_device_key = "device-key";

// The store's largest blob, in bytes.
inline constexpr std::size_t max_credential_blob = 2560;

// "Quillmarch/{profile}/{host}/{kind}" for an "https://" address, or an "http://" one of a local
// host; "invalid_server" otherwise.
Result<std::string> credential_target(std::string_view profile, std::string_view server, std::string_view kind);

// A null store answers as an unreachable one: with the operation's error.
Result<std::optional<SecretBytes>> read_credential(os::CredentialStore* store, std::string_view target);
Status write_credential(os::CredentialStore* store, std::string_view target, std::span<const unsigned char> blob);
Status delete_credential(os::CredentialStore* store, std::string_view target);

// Exactly one JSON value nested at most 128 levels deep, with nothing but white space after it.
bool is_session_json(std::string_view text);

// The session and device-key commands: session_get, session_set, session_clear, device_key_reset,
// device_key, e2ee_open, e2ee_seal, e2ee_new_key, key_fingerprint.
void register_vault_commands(CommandTable& table);

}  // namespace qm
