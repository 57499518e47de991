#pragma once
// The message a relay writes to the agent bridge, as the listener reads and checks it, and the
// `agent` event it becomes. Kept free of the rest of the program so the fuzzer can build it alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"

namespace qm {

struct HookMsg {
    std::uint32_t v = 0;
    std::string cli;
    std::string event;
    std::string session;
    std::string cwd;
    bool sub = false;
    std::string kind;
};

// The payload of the `agent` event.
struct AgentEvent {
    std::string cli;
    std::string event;
    std::string session;
    bool sub = false;
    std::string kind;
    std::optional<std::string> project;
};

inline constexpr std::size_t max_message_bytes = 4096;
inline constexpr std::size_t max_session_bytes = 128;
inline constexpr std::size_t max_kind_bytes = 64;

// One HookMsg: an object with `v`, `cli` and `event` required, or an array of the seven values in
// field order (the first three required). Whitespace around it is allowed; anything else after it,
// a key given twice or a value of the wrong type (null included) makes it none.
std::optional<HookMsg> parse_hook_msg(std::string_view text);

// The version, agent, event name, length and control-character rules, in that order.
bool is_acceptable(const HookMsg& message);

// What the listener makes of the bytes one client sent: the first line, parsed and checked, as an
// event without project. None means the message is dropped.
std::optional<AgentEvent> read_agent_message(std::string_view received, std::string* cwd = nullptr);

// Keys in the order the page expects: cli, event, session, sub, kind, project.
Json to_json(const AgentEvent& event);

}  // namespace qm
