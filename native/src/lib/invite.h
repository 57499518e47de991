#pragma once
// Invite links of the program's own URL scheme and the host rule shared with the credential vault.
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// The whole text lower-cased (port included, unchanged) when it is a valid host with optional port.
std::optional<std::string> normalize_host(std::string_view text);

// An absent port is valid; otherwise 1 to 5 ASCII digits with a value from 1 to 65535.
bool parse_port(std::optional<std::string_view> port);

// True when the text before its first ":" is exactly "localhost" or "127.0.0.1".
bool is_local_host(std::string_view host);

// "quillmarch://invite/HOST[:PORT]/CODE" normalised to the server's invite address.
std::optional<std::string> parse_invite_link(std::string_view text);

}  // namespace qm
