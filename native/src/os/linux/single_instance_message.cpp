#include "os/linux/single_instance_message.h"

#include <cstring>

namespace qm::os {

namespace {

constexpr unsigned char mark[4] = {'Q', 'M', 'S', 'I'};

void put_u32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

std::uint32_t get_u32(const unsigned char* in) {
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
}

void put_text(std::vector<unsigned char>& out, const std::string& text) {
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Reads from a body with bounds checks on every step.
struct Reader {
    std::span<const unsigned char> rest;
    std::optional<std::uint32_t> u32() {
        if (rest.size() < 4) return std::nullopt;
        std::uint32_t value = get_u32(rest.data());
        rest = rest.subspan(4);
        return value;
    }
    std::optional<std::string> text() {
        auto size = u32();
        if (!size || *size > rest.size()) return std::nullopt;
        std::string value(reinterpret_cast<const char*>(rest.data()), *size);
        rest = rest.subspan(*size);
        return value;
    }
};

}  // namespace

std::vector<unsigned char> encode_second_start(const SecondStart& start) {
    // Body: argument count, each argument, the working directory.
    std::size_t used = 4 + 4;
    std::size_t count = 0;
    for (const auto& arg : start.args) {
        if (count == max_instance_args || used + 4 + arg.size() > max_instance_body) break;
        used += 4 + arg.size();
        ++count;
    }
    const std::string cwd = used + start.cwd.size() <= max_instance_body ? start.cwd : std::string();
    std::vector<unsigned char> body;
    body.reserve(used + cwd.size());
    put_u32(body, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) put_text(body, start.args[i]);
    put_text(body, cwd);

    std::vector<unsigned char> message(mark, mark + 4);
    put_u32(message, static_cast<std::uint32_t>(body.size()));
    message.insert(message.end(), body.begin(), body.end());
    return message;
}

std::optional<std::size_t> instance_body_size(std::span<const unsigned char> header) {
    if (header.size() != instance_header_size || std::memcmp(header.data(), mark, 4) != 0) return std::nullopt;
    std::uint32_t size = get_u32(header.data() + 4);
    if (size < 8 || size > max_instance_body) return std::nullopt;
    return size;
}

std::optional<SecondStart> decode_second_start(std::span<const unsigned char> body) {
    if (body.size() > max_instance_body) return std::nullopt;
    Reader reader{body};
    auto count = reader.u32();
    if (!count || *count > max_instance_args) return std::nullopt;
    SecondStart start;
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto arg = reader.text();
        if (!arg) return std::nullopt;
        start.args.push_back(std::move(*arg));
    }
    auto cwd = reader.text();
    if (!cwd || !reader.rest.empty()) return std::nullopt;
    start.cwd = std::move(*cwd);
    return start;
}

}  // namespace qm::os
