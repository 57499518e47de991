#include "hook_input.h"

#include <array>
#include <nlohmann/json.hpp>
#include <set>

namespace qm::hook {

namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 5> member_names = {"hook_event_name", "session_id", "cwd", "agent_id",
                                                          "notification_type"};

// Streams the input through the parser without building a tree: agents' events can be large and
// deeply nested, and only five top-level strings matter.
class HookInReader : public nlohmann::json_sax<Json> {
public:
    HookIn result;

    bool null() override { return scalar(nullptr); }
    bool boolean(bool) override { return scalar(nullptr, false); }
    bool number_integer(number_integer_t) override { return scalar(nullptr, false); }
    bool number_unsigned(number_unsigned_t) override { return scalar(nullptr, false); }
    bool number_float(number_float_t, const string_t&) override { return scalar(nullptr, false); }
    bool binary(binary_t&) override { return false; }
    bool string(string_t& value) override { return scalar(&value); }

    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool key(string_t& name) override {
        if (m_depth != 1) return true;
        if (!m_keys.insert(name).second) return false;
        m_slot = -1;
        for (std::size_t i = 0; i < member_names.size(); ++i)
            if (name == member_names[i]) m_slot = int(i);
        return true;
    }
    bool end_object() override { return --m_depth, true; }
    bool end_array() override {
        if (--m_depth == 0 && m_is_array && m_index != member_names.size()) return false;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool complete() const { return m_depth == 0; }

private:
    bool open(bool array) {
        if (m_depth == 0) {
            m_is_array = array;
        } else if (m_depth == 1 && !member_is_ignored()) {
            return false;  // objects and arrays are only fine where nobody reads them
        }
        ++m_depth;
        return true;
    }

    // True while the current top-level value belongs to a member nobody reads.
    bool member_is_ignored() const { return !m_is_array && m_slot < 0; }

    // `ok` false marks a value of a type no member may have.
    bool scalar(std::string* value, bool ok = true) {
        if (m_depth == 0) return false;  // a bare scalar is no hook event
        if (m_depth > 1) return true;
        int slot;
        if (m_is_array) {
            if (m_index >= member_names.size()) return false;
            slot = int(m_index++);
        } else {
            if (m_slot < 0) return true;
            slot = m_slot;
        }
        if (!ok) return false;
        if (value) member(slot) = std::move(*value);
        return true;
    }

    std::optional<std::string>& member(int slot) {
        switch (slot) {
            case 0:
                return result.hook_event_name;
            case 1:
                return result.session_id;
            case 2:
                return result.cwd;
            case 3:
                return result.agent_id;
            default:
                return result.notification_type;
        }
    }

    std::size_t m_depth = 0;
    bool m_is_array = false;
    std::size_t m_index = 0;
    int m_slot = -1;
    std::set<std::string, std::less<>> m_keys;
};

}  // namespace

std::optional<HookIn> parse_hook_in(std::string_view text) {
    HookInReader reader;
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &reader);
    } catch (...) {
        return std::nullopt;
    }
    if (!ok || !reader.complete()) return std::nullopt;
    return std::move(reader.result);
}

}  // namespace qm::hook
