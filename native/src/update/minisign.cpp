/*
 * Verifies minisign signatures with libsodium's Ed25519. The Base64 key and signature files are
 * decoded and parsed, and their key ids must match. Then both the signature over the data and the
 * global signature over the signature plus trusted comment are checked. The data is the message
 * itself, or its BLAKE2b-512 digest in the prehashed "ED" form. An expected version, when given,
 * must be the single "version:" field of the trusted comment. For a file on disk, the prehashed
 * form reuses the digest made while downloading, and the "Ed" form maps the file and rehashes it
 * before verifying.
 */
#include "update/minisign.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>
#include <vector>

#include "lib/blake2b.h"
#include "update/replace_file.h"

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
    // An empty text gives no lines and a final "\n" adds no empty last line; blank lines inside
    // are kept, so each line keeps its position: "a\n\nb" gives "a", "", "b".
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
    // The decoded key line is the 2-byte tag "Ed", the 8-byte key id and the 32-byte Ed25519 key,
    // 42 bytes in all; any other length or tag is rejected.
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
    // 2 tag bytes, 8 key-id bytes and 64 signature bytes make 74.
    if (!raw || raw->size() != 2 + key_id_size + crypto_sign_BYTES)
        return fail("invalid update signature: unsupported signature");
    Signature sig;
    std::string_view algorithm = std::string_view(*raw).substr(0, 2);
    // "ED" marks the prehashed form, where the signed message is the 64-byte BLAKE2b-512 digest of
    // the file, not the file itself.
    if (algorithm == "ED")
        sig.prehashed = true;
    else if (algorithm != "Ed")
        return fail("invalid update signature: unsupported signature algorithm");
    std::copy_n(raw->begin() + 2, key_id_size, sig.key_id.begin());
    std::copy_n(raw->begin() + 2 + key_id_size, crypto_sign_BYTES, sig.signature.begin());
    // Everything after the prefix is kept as it stands, spaces included, because the global
    // signature covers exactly these bytes.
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
    // libsodium must be initialised before any of its calls; a repeated sodium_init is harmless.
    if (sodium_init() < 0) return std::nullopt;
    // Whole 4-character groups decode to at most 3 bytes each, and 3 more bytes cover any
    // remainder: 10 characters reserve 9 bytes.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // libsodium stops at the first character it cannot decode and reports where; comparing that
    // end with the text's end makes any undecoded character a failure.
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
    // Fields are split at each single space or tab, so runs of separators yield empty fields that
    // match nothing. "timestamp:1 version:0.1.18" gives "0.1.18"; "version:1 version:1" gives
    // none.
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
    // A bare "version:" states no version either.
    if (found && found->empty()) return std::nullopt;
    return found;
}

namespace {

struct ParsedCheck {
    PublicKey key;
    Signature sig;
};

Result<ParsedCheck> parse_check(const MinisignCheck& check) {
    if (sodium_init() < 0) return fail("signature check unavailable");
    PublicKey key = QM_TRY(parse_public_key(check.pubkey));
    Signature sig = QM_TRY(parse_signature(check.signature));
    // The ids are compared before any signature check, so a signature from another key fails with
    // its own message.
    if (sig.key_id != key.id) return fail("the update was signed with another key");
    return ParsedCheck{key, std::move(sig)};
}

// `signed_bytes` is the file's BLAKE2b-512 for prehashed signatures, else the whole file.
Status verify_parsed(const ParsedCheck& parsed, std::span<const std::uint8_t> signed_bytes,
                     const MinisignCheck& check) {
    const auto& [key, sig] = parsed;
    if (!verify_detached(signed_bytes, sig.signature, key)) return fail("the update's signature does not match");
    // The global signature's message is the 64 signature bytes followed by the trusted comment's
    // bytes.
    std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
    global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (!verify_detached(global, sig.global_signature, key))
        return fail("the update's trusted comment signature does not match");
    // Checked only after both signatures verify, so the version comes from an authenticated
    // comment.
    if (check.signed_version) {
        auto stated = signed_version_of(sig.trusted_comment);
        if (!stated) return fail("the update's signature does not state its version");
        if (*stated != *check.signed_version)
            return fail("the update's signature is for version " + *stated + ", not " +
                        std::string(*check.signed_version));
    }
    return {};
}

// A read-only map of the whole file: its pages come from the page cache, not from our heap.
class MappedFile {
public:
    static Result<MappedFile> open(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail(update_io::os_error_text(errno));
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            const int error = errno;
            ::close(fd);
            return fail(update_io::os_error_text(error));
        }
        MappedFile file;
        file.m_size = std::size_t(st.st_size);
        // mmap rejects a length of 0, so an empty file keeps a null map and bytes() gives an empty
        // span.
        if (file.m_size > 0) {
            file.m_data = ::mmap(nullptr, file.m_size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (file.m_data == MAP_FAILED) {
                const int error = errno;
                ::close(fd);
                return fail(update_io::os_error_text(error));
            }
        }
        ::close(fd);
        return file;
    }
    MappedFile(MappedFile&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}
    // A moved-from object holds null and size 0, so only the current owner unmaps.
    ~MappedFile() {
        if (m_data) ::munmap(m_data, m_size);
    }
    std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(m_data), m_size}; }

private:
    MappedFile() = default;
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace

Status verify_minisign(std::span<const std::uint8_t> data, const MinisignCheck& check) {
    ParsedCheck parsed = QM_TRY(parse_check(check));
    // The "Ed" form signs the data itself; the "ED" form signs its BLAKE2b-512 digest, computed
    // here.
    if (!parsed.sig.prehashed) return verify_parsed(parsed, data, check);
    Blake2b512 hash;
    hash.update(data);
    const Blake2b512::Digest digest = hash.finish();
    return verify_parsed(parsed, digest, check);
}

Status verify_minisign_file(const os::InstallerFile& file, const MinisignCheck& check) {
    ParsedCheck parsed = QM_TRY(parse_check(check));
    if (parsed.sig.prehashed) return verify_parsed(parsed, file.digest, check);
    // The legacy form signs the bytes themselves; they must still be those that were hashed.
    MappedFile mapped = QM_TRY(MappedFile::open(file.path));
    Blake2b512 hash;
    hash.update(mapped.bytes());
    if (hash.finish() != file.digest) return fail("the installer changed while it was checked");
    return verify_parsed(parsed, mapped.bytes(), check);
}

}  // namespace qm
