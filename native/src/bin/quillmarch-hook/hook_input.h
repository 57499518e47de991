#pragma once
// The agent's hook event as the relay reads it from standard input.
#include <optional>
#include <string>
#include <string_view>

namespace qm::hook {

// Every member is optional; null in the input counts as absent.
struct HookIn {
    std::optional<std::string> hook_event_name;
    std::optional<std::string> session_id;
    std::optional<std::string> cwd;
    std::optional<std::string> agent_id;
    std::optional<std::string> notification_type;
};

// One JSON object (or an array of exactly the five values in member order), whitespace around it
// allowed. None for anything else: bad JSON, a key given twice, a member that is neither a string
// nor null, text after the value.
std::optional<HookIn> parse_hook_in(std::string_view text);

}  // namespace qm::hook
