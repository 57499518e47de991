#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <vector>

namespace qm {

namespace {

constexpr std::size_t key_id_size = 8;

struct PublicKey {
    std::array<std::uint8_t, key_id_size> id{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

struct Signature {
    bool prehashed = false;
    std::array<std::uint8_t, key_id_size> key_id{};
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

// The text's lines without their line ends ("\n" or "\r\n").
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

Result<PublicKey> parse_public_key(std::string_view base64_file) {
    auto file = decode_base64(base64_file);
    if (!file) return fail("invalid update public key: not Base64");
    auto lines = split_lines(*file);
    if (lines.size() < 2 || !lines[0].starts_with("untrusted comment: "))
        return fail("invalid update public key: expected a minisign public key file");
    auto raw = decode_base64(lines[1]);
    if (!raw || raw->size() != 2 + key_id_size + crypto_sign_PUBLICKEYBYTES || raw->substr(0, 2) != "Ed")
        return fail("invalid update public key: unsupported key");
    PublicKey key;
    std::copy_n(raw->begin() + 2, key_id_size, key.id.begin());
    std::copy_n(raw->begin() + 2 + key_id_size, crypto_sign_PUBLICKEYBYTES, key.key.begin());
    return key;
}

Result<Signature> parse_signature(std::string_view base64_file) {
    auto file = decode_base64(base64_file);
    if (!file) return fail("invalid update signature: not Base64");
    auto lines = split_lines(*file);
    constexpr std::string_view trusted_prefix = "trusted comment: ";
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment: ") || !lines[2].starts_with(trusted_prefix))
        return fail("invalid update signature: expected a minisign signature file");
    auto raw = decode_base64(lines[1]);
    if (!raw || raw->size() != 2 + key_id_size + crypto_sign_BYTES)
        return fail("invalid update signature: unsupported signature");
    Signature sig;
    std::string_view algorithm = std::string_view(*raw).substr(0, 2);
    if (algorithm == "ED")
        sig.prehashed = true;
    else if (algorithm != "Ed")
        return fail("invalid update signature: unsupported signature algorithm");
    std::copy_n(raw->begin() + 2, key_id_size, sig.key_id.begin());
    std::copy_n(raw->begin() + 2 + key_id_size, crypto_sign_BYTES, sig.signature.begin());
    sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES)
        return fail("invalid update signature: bad trusted comment signature");
    std::copy_n(global->begin(), crypto_sign_BYTES, sig.global_signature.begin());
    return sig;
}

bool verify_detached(std::span<const std::uint8_t> message, const std::array<std::uint8_t, crypto_sign_BYTES>& sig,
                     const PublicKey& key) {
    return crypto_sign_verify_detached(sig.data(), message.data(), message.size(), key.key.data()) == 0;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    if (sodium_init() < 0) return std::nullopt;
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

std::optional<std::string> signed_version_of(std::string_view comment) {
    constexpr std::string_view prefix = "version:";
    std::optional<std::string> found;
    std::size_t at = 0;
    while (at < comment.size()) {
        auto end = comment.find_first_of(" \t", at);
        if (end == std::string_view::npos) end = comment.size();
        std::string_view field = comment.substr(at, end - at);
        if (field.starts_with(prefix)) {
            if (found) return std::nullopt;  // two versions state nothing certain
            found = std::string(field.substr(prefix.size()));
        }
        at = end + 1;
    }
    if (found && found->empty()) return std::nullopt;
    return found;
}

Status verify_minisign(std::span<const std::uint8_t> data, const MinisignCheck& check) {
    if (sodium_init() < 0) return fail("signature check unavailable");
    PublicKey key = QM_TRY(parse_public_key(check.pubkey));
    Signature sig = QM_TRY(parse_signature(check.signature));
    if (sig.key_id != key.id) return fail("the update was signed with another key");
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    std::span<const std::uint8_t> signed_bytes = data;
    if (sig.prehashed) {
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        signed_bytes = digest;
    }
    if (!verify_detached(signed_bytes, sig.signature, key)) return fail("the update's signature does not match");
    std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
    global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (!verify_detached(global, sig.global_signature, key))
        return fail("the update's trusted comment signature does not match");
    if (check.signed_version) {
        auto stated = signed_version_of(sig.trusted_comment);
        if (!stated) return fail("the update's signature does not state its version");
        if (*stated != *check.signed_version)
            return fail("the update's signature is for version " + *stated + ", not " +
                        std::string(*check.signed_version));
    }
    return {};
}

}  // namespace qm
