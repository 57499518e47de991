/*
 * Parses and checks the single JSON line a relay sends and converts it into the `agent` event
 * payload. parse_hook_msg runs a SAX reader over the text that fills a HookMsg from an object's
 * known keys or from an array's values by position, and fails the whole parse on the first
 * duplicate key, wrong type or nested value in a read slot. is_acceptable then checks the values.
 * read_agent_message keeps input up to the first newline, runs both steps, and hands cwd to the
 * caller while leaving project empty. to_json builds the payload.
 */
#include "agent/hook_message.h"

#include <array>
#include <limits>
#include <set>

namespace qm {

namespace {

// The index of a name here is its slot number, shared by next_slot, scalar and text_field: slot 0
// holds a number, slot 5 a boolean, the rest strings.
constexpr std::array<std::string_view, 7> field_names = {"v", "cli", "event", "session", "cwd", "sub", "kind"};
// Slots 0 to 2 (v, cli, event) must each be seen for the message to count.
constexpr std::size_t required_fields = 3;

constexpr std::array<std::string_view, 10> event_names = {
    "UserPromptSubmit", "PostToolUse", "PermissionRequest", "Notification", "Stop",
    "StopFailure",      "Interrupt",   "SessionStart",      "SessionEnd",   "SelfTest"};

// Reads the top-level record straight off the parser: no tree is built, values of unknown keys are
// skipped whatever their depth, and the first wrong type stops the parse.
class HookMsgReader : public nlohmann::json_sax<nlohmann::json> {
public:
    HookMsg message;

    bool null() override { return scalar(Kind::null); }
    bool boolean(bool value) override {
        m_bool = value;
        return scalar(Kind::boolean);
    }
    // A negative value maps to the largest uint64, which fails the uint32 bound that slot 0
    // applies; no other slot takes numbers.
    bool number_integer(number_integer_t value) override {
        // Only "-0" reaches here without being negative.
        m_number = value == 0 ? 0 : std::numeric_limits<std::uint64_t>::max();
        return scalar(Kind::number);
    }
    bool number_unsigned(number_unsigned_t value) override {
        m_number = value;
        return scalar(Kind::number);
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(Kind::other); }
    bool binary(binary_t&) override { return false; }
    bool string(string_t& value) override {
        m_string = &value;
        return scalar(Kind::string);
    }

    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    // The comma expression lowers the depth and returns true, so closing never fails.
    bool end_object() override { return --m_depth, true; }
    bool end_array() override { return --m_depth, true; }
    bool key(string_t& name) override {
        // Keys of nested objects are neither recorded nor checked for duplicates.
        if (m_depth != 1) return true;
        // m_keys holds every top-level key, unknown ones included, so a repeat of any of them
        // fails the parse.
        if (!m_keys.insert(name).second) return false;
        m_slot = -1;
        for (std::size_t i = 0; i < field_names.size(); ++i)
            if (name == field_names[i]) m_slot = int(i);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool has_required() const {
        for (std::size_t i = 0; i < required_fields; ++i)
            if (!m_seen[i]) return false;
        return true;
    }

private:
    enum class Kind { null, boolean, number, string, other };

    bool open(bool array) {
        if (m_depth == 0) {
            m_is_array = array;
        } else if (m_depth == 1) {
            // A nested value is only fine where nobody reads it.
            if (int slot = next_slot(); slot != -1) return false;
        }
        ++m_depth;
        return true;
    }

    // The field the current top-level value fills, -1 for an ignored key, -2 past the array's end.
    int next_slot() {
        if (!m_is_array) return m_slot;
        // An array with more than seven values fails at its eighth.
        if (m_index >= field_names.size()) return -2;
        return int(m_index++);
    }

    bool scalar(Kind kind) {
        // A bare scalar given as the whole document is rejected.
        if (m_depth == 0) return false;
        if (m_depth > 1) return true;
        int slot = next_slot();
        if (slot == -1) return true;
        // Only -2 (past the array's end) gets this far.
        if (slot < 0) return false;
        m_seen[std::size_t(slot)] = true;
        switch (slot) {
            case 0:
                // For example, 4294967296 exceeds the uint32 range and fails, while 1 is accepted.
                if (kind != Kind::number || m_number > std::numeric_limits<std::uint32_t>::max()) return false;
                message.v = std::uint32_t(m_number);
                return true;
            case 5:
                if (kind != Kind::boolean) return false;
                message.sub = m_bool;
                return true;
            default:
                if (kind != Kind::string) return false;
                // m_string was set by string() just before this call, so it points at the parser's
                // current value, which is moved out.
                text_field(slot) = std::move(*m_string);
                return true;
        }
    }

    std::string& text_field(int slot) {
        switch (slot) {
            case 1:
                return message.cli;
            case 2:
                return message.event;
            case 3:
                return message.session;
            case 4:
                return message.cwd;
            default:
                return message.kind;
        }
    }

    std::size_t m_depth = 0;
    bool m_is_array = false;
    std::size_t m_index = 0;
    int m_slot = -1;
    std::array<bool, field_names.size()> m_seen{};
    std::set<std::string, std::less<>> m_keys;
    std::uint64_t m_number = 0;
    bool m_bool = false;
    std::string* m_string = nullptr;
};

// Text of valid UTF-8 (the parser checked it): no C0 control, DEL, or C1 control (C2 80..C2 9F).
bool is_clean_text(std::string_view text, std::size_t max_bytes) {
    if (text.size() > max_bytes) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
    }
    return true;
}

}  // namespace

std::optional<HookMsg> parse_hook_msg(std::string_view text) {
    // The parser would skip a byte-order mark, which is no JSON white space.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    HookMsgReader reader;
    bool ok = false;
    try {
        // sax_parse rejects anything other than whitespace after the value; exceptions thrown
        // during the parse also lead to none.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    } catch (...) {
        return std::nullopt;
    }
    if (!ok || !reader.has_required()) return std::nullopt;
    return std::move(reader.message);
}

bool is_acceptable(const HookMsg& message) {
    if (message.v != 1) return false;
    if (message.cli != "claude" && message.cli != "codex") return false;
    bool known = false;
    for (auto name : event_names) known = known || message.event == name;
    if (!known) return false;
    if (!is_clean_text(message.session, max_session_bytes)) return false;
    if (!is_clean_text(message.kind, max_kind_bytes)) return false;
    // An empty session is accepted only for the SelfTest event.
    return !message.session.empty() || message.event == "SelfTest";
}

std::optional<AgentEvent> read_agent_message(std::string_view received, std::string* cwd) {
    // With no newline, find returns npos and the whole input is used. For "{...}\nrest", only
    // "{...}" is parsed.
    std::string_view line = received.substr(0, std::min(received.find('\n'), received.size()));
    auto message = parse_hook_msg(line);
    if (!message || !is_acceptable(*message)) return std::nullopt;
    if (cwd) *cwd = std::move(message->cwd);
    return AgentEvent{std::move(message->cli),     std::move(message->event),
                      std::move(message->session), message->sub,
                      std::move(message->kind),    std::nullopt};
}

Json to_json(const AgentEvent& event) {
    Json out = Json::object();
    out["cli"] = event.cli;
    out["event"] = event.event;
    out["session"] = event.session;
    out["sub"] = event.sub;
    out["kind"] = event.kind;
    // An absent project becomes JSON null rather than a missing key.
    out["project"] = event.project ? Json(*event.project) : Json(nullptr);
    return out;
}

}  // namespace qm
