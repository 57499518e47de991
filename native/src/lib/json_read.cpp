/*
 * Reads JSON values into typed values, failing with a reason text instead of converting loosely.
 * describe names a value's kind and content, and invalid_type builds the "invalid type" text from
 * it. Each reader checks the kind before calling get. The integer readers share as_integer, which
 * tells a wrong kind (invalid type) apart from a number out of range (invalid value).
 */
#include "lib/json_read.h"

#include <cmath>
#include <limits>

namespace qm::json_read {

// The default case covers the remaining kinds, binary and discarded, both described as bytes.
std::string describe(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    // Re-dumping the string quotes and escapes it, so the text a is shown as string "a".
    case Json::value_t::string: return "string " + Json(value.get<std::string>()).dump();
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::object: return "map";
    case Json::value_t::array: return "sequence";
    default: return "bytes";
    }
}

std::string invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

Result<bool> as_bool(const Json& value) {
    if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Result<std::string> as_string(const Json& value) {
    if (!value.is_string()) return fail(invalid_type(value, "a string"));
    return value.get<std::string>();
}

namespace {

// Integers must be integers in range: -1 or 1.5 never turn into an unsigned.
template <class T>
Result<T> as_integer(const Json& value, std::string_view expected) {
    // Numbers can be held as unsigned or signed, so both kinds are bounded. Example: 4294967296 is
    // an invalid value for u32, and a signed -1 fails the u32 minimum of 0.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > std::uint64_t(std::numeric_limits<T>::max()))
            return fail("invalid value: " + describe(value) + ", expected " + std::string(expected));
        return T(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        // The upper bound is compared as unsigned because casting the u64 maximum to int64 would
        // wrap to -1.
        if (v < std::int64_t(std::numeric_limits<T>::min()) ||
            (v > 0 && std::uint64_t(v) > std::uint64_t(std::numeric_limits<T>::max())))
            return fail("invalid value: " + describe(value) + ", expected " + std::string(expected));
        return T(v);
    }
    return fail(invalid_type(value, expected));
}

}  // namespace

Result<std::uint32_t> as_u32(const Json& value) { return as_integer<std::uint32_t>(value, "u32"); }
Result<std::int32_t> as_i32(const Json& value) { return as_integer<std::int32_t>(value, "i32"); }
Result<std::uint64_t> as_u64(const Json& value) { return as_integer<std::uint64_t>(value, "u64"); }

// Any number kind is accepted, so integers are read as doubles too.
Result<double> as_f64(const Json& value) {
    if (!value.is_number()) return fail(invalid_type(value, "f64"));
    return value.get<double>();
}

Status expect_object(const Json& value, std::string_view struct_name) {
    if (!value.is_object()) return fail(invalid_type(value, "struct " + std::string(struct_name)));
    return {};
}

}  // namespace qm::json_read
