#pragma once
// Strict typed reads of JSON values. Reasons are worded like the page's IPC layer words them
// ("invalid type: string \"x\", expected a boolean"), so rejections read the same everywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace qm::json_read {

// What a value is, for error texts: `string "x"`, "integer `5`", "floating point `1.5`", "map"...
std::string describe(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);

Result<bool> as_bool(const Json& value);
Result<std::string> as_string(const Json& value);
Result<std::uint32_t> as_u32(const Json& value);
Result<std::int32_t> as_i32(const Json& value);
Result<std::uint64_t> as_u64(const Json& value);
Result<double> as_f64(const Json& value);

// A record: an object, else "invalid type: ..., expected struct NAME".
Status expect_object(const Json& value, std::string_view struct_name);

// A record's member: "missing field `name`" when absent; null is passed to the reader as it is.
template <class Reader>
auto field(const Json& object, std::string_view name, Reader&& read) -> decltype(read(object)) {
    auto it = object.find(name);
    if (it == object.end()) return fail("missing field `" + std::string(name) + "`");
    return read(*it);
}

// An optional member: absent or null gives nullopt.
template <class Reader>
auto optional_field(const Json& object, std::string_view name, Reader&& read)
    -> Result<std::optional<typename decltype(read(object))::value_type>> {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::nullopt;
    auto value = read(*it);
    if (!value) return fail(std::move(value).error());
    return std::optional(std::move(*value));
}

template <class Reader>
auto as_vec(const Json& value, Reader&& read) -> Result<std::vector<typename decltype(read(value))::value_type>> {
    using T = typename decltype(read(value))::value_type;
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        auto item = read(element);
        if (!item) return fail(std::move(item).error());
        out.push_back(std::move(*item));
    }
    return out;
}

}  // namespace qm::json_read
