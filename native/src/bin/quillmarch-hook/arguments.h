#pragma once
// The relay's command line: the agent's name first, then any `--profile NAME`.
#include <optional>
#include <string>
#include <string_view>

namespace qm::hook {

struct RelayArgs {
    std::string cli;
    std::string profile = "default";
};

// The same profile rule as the program's start-up: 1 to 32 bytes of a-z, 0-9, "_" and "-".
bool is_valid_profile_name(std::string_view name);

// None when the first argument is not exactly "claude" or "codex".
std::optional<RelayArgs> parse_relay_args(int argc, const char* const* argv);

}  // namespace qm::hook
