#pragma once
// A page call as the window shell hands it to the command table, and the way bodies read arguments.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/json_read.h"
#include "lib/result.h"

namespace qm {

// Answers one page call exactly once; may be used from any thread.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(Json value) = 0;
    virtual void reject(std::string message) = 0;
};

// The page's end of a byte channel (stream audio frames); sending may happen on any thread.
class ByteChannel {
public:
    virtual ~ByteChannel() = default;
    // False once the page side is gone.
    virtual bool send(const void* data, std::size_t size) = 0;
};

struct PageCall {
    std::string name;
    // Absent when the page sent raw bytes instead of a JSON object.
    std::optional<Json> payload;
    std::shared_ptr<Responder> responder;
    // Set when the page handed a byte channel along with the call.
    std::shared_ptr<ByteChannel> channel;
};

// Reads a command's arguments from its payload; failures carry the window shell's rejection text.
class Args {
public:
    Args(std::string_view command, const std::optional<Json>& payload) : m_command(command), m_payload(payload) {}

    // The member `key` read with `read`; a missing member, a wrong type or a byte payload is an error.
    template <class Reader>
    auto get(std::string_view key, Reader&& read) const -> decltype(read(std::declval<const Json&>())) {
        auto member = find(key);
        if (!member) return fail(std::move(member).error());
        if (*member == nullptr) return fail(reject(key, "command " + m_command + " missing required key " + std::string(key)));
        auto value = read(**member);
        if (!value) return fail(reject(key, value.error()));
        return value;
    }

    // Absent or null gives nullopt.
    template <class Reader>
    auto optional(std::string_view key, Reader&& read) const
        -> Result<std::optional<typename decltype(read(std::declval<const Json&>()))::value_type>> {
        auto member = find(key);
        if (!member) return fail(std::move(member).error());
        if (*member == nullptr || (*member)->is_null()) return std::nullopt;
        auto value = read(**member);
        if (!value) return fail(reject(key, value.error()));
        return std::optional(std::move(*value));
    }

    Result<bool> boolean(std::string_view key) const { return get(key, json_read::as_bool); }
    Result<std::string> string(std::string_view key) const { return get(key, json_read::as_string); }
    Result<std::uint32_t> u32(std::string_view key) const { return get(key, json_read::as_u32); }

    const std::string& command() const { return m_command; }

private:
    // nullptr when the member is absent.
    Result<const Json*> find(std::string_view key) const;
    std::string reject(std::string_view key, std::string_view reason) const;

    std::string m_command;
    const std::optional<Json>& m_payload;
};

}  // namespace qm
