#include "lib/base64.h"

#include <sodium.h>

namespace qm {

namespace {

constexpr int variant = sodium_base64_VARIANT_ORIGINAL;

// Encodes into `out`, which holds sodium_base64_ENCODED_LEN bytes (text plus terminator).
void encode_into(std::span<const unsigned char> bytes, char* out, std::size_t out_size) {
    sodium_bin2base64(out, out_size, bytes.data(), bytes.size(), variant);
}

}  // namespace

std::string base64_encode(std::span<const unsigned char> bytes) {
    const std::size_t encoded = sodium_base64_ENCODED_LEN(bytes.size(), variant);
    std::string text(encoded, '\0');
    encode_into(bytes, text.data(), encoded);
    text.resize(encoded - 1);
    return text;
}

SecretBytes base64_encode_secret(std::span<const unsigned char> bytes) {
    const std::size_t encoded = sodium_base64_ENCODED_LEN(bytes.size(), variant);
    SecretBytes text(encoded);
    encode_into(bytes, reinterpret_cast<char*>(text.data()), encoded);
    text.shrink(encoded - 1);
    return text;
}

std::optional<SecretBytes> base64_decode(std::string_view text) {
    // Canonical text always has a length that is a multiple of four; this also bounds the output.
    if (text.size() % 4 != 0) return std::nullopt;
    SecretBytes out(text.size() / 4 * 3);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end, variant) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.shrink(length);
    // The decoder already insists on padding and zero unused bits; comparing the re-encoded text
    // keeps the rule exact whatever the library version accepts.
    SecretBytes again = base64_encode_secret(out.bytes());
    if (again.size() != text.size() || sodium_memcmp(again.data(), text.data(), text.size()) != 0) return std::nullopt;
    return out;
}

}  // namespace qm
