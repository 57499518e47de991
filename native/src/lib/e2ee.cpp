/*
 * Keeps one X25519 device key pair per profile and server in the credential store and uses it to
 * open media-key envelopes; sealing, new media keys and fingerprints need no stored key.
 * load_device_key reads the Base64 credential and derives the public half with
 * device_key_from_secret. device_key creates and stores a random secret only when asked to.
 * Envelopes are libsodium sealed boxes whose content must be exactly 32 bytes, checked before
 * sealing and after opening. Each function that calls libsodium runs ensure_sodium first, and
 * add_e2ee_commands registers the five commands as synchronous.
 */
#include "lib/e2ee.h"

#include <fmt/format.h>
#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "lib/base64.h"
#include "lib/command_table.h"
#include "lib/vault.h"

namespace qm {

namespace {

// The static initialiser runs sodium_init once per process, thread-safely by the language rules;
// later calls only read the cached flag.
void ensure_sodium() {
    // Without a working library there is no safe source of keys: the process ends.
    static const bool ready = sodium_init() >= 0;
    if (!ready) std::abort();
}

// Only Base64 text that decodes to exactly 32 bytes becomes a key; bad Base64 and a wrong length
// both give nullopt, so callers report one error for either.
std::optional<PublicKey> decode_key(std::string_view text) {
    auto bytes = base64_decode(text);
    if (!bytes || bytes->size() != key_size) return std::nullopt;
    PublicKey key;
    std::memcpy(key.data(), bytes->data(), key_size);
    return key;
}

// An existing key is answered as it is even when create is true, so repeated calls never replace a
// stored secret; with no key and create false the answer is JSON null.
Result<Json> device_key(App& app, CommandCall& call) {
    std::string server = QM_TRY(call.args.string("server"));
    bool create = QM_TRY(call.args.boolean("create"));
    const std::string& profile = app.states.profile.name;
    std::optional<DeviceKey> loaded = QM_TRY(load_device_key(app.os.credentials, profile, server));
    if (loaded) return Json(base64_encode(loaded->public_key));
    if (!create) return Json(nullptr);

    // The raw random bytes are what gets stored, Base64 encoded, and the public key comes from
    // device_key_from_secret, as it does when load_device_key reads the key back later.
    DeviceKey made = device_key_from_secret(random_key());
    std::string target = QM_TRY(credential_target(profile, server, kind_device_key));
    SecretBytes stored = base64_encode_secret(made.secret.bytes());
    QM_TRY_VOID(write_credential(app.os.credentials, target, stored.bytes()));
    return Json(base64_encode(made.public_key));
}

Result<Json> e2ee_open(App& app, CommandCall& call) {
    std::string server = QM_TRY(call.args.string("server"));
    std::string envelope = QM_TRY(call.args.string("ciphertext"));
    // The key comes first: a missing key is reported even for a malformed envelope.
    std::optional<DeviceKey> key = QM_TRY(load_device_key(app.os.credentials, app.states.profile.name, server));
    if (!key) return fail("device_key_missing");
    std::string media_key = QM_TRY(open_envelope(*key, envelope));
    WipeOnExit wipe(media_key);
    return Json(media_key);
}

Result<Json> e2ee_seal(App&, CommandCall& call) {
    std::string public_key = QM_TRY(call.args.string("publicKey"));
    std::string media_key = QM_TRY(call.args.string("mediaKey"));
    WipeOnExit wipe(media_key);
    return Json(QM_TRY(seal_envelope(public_key, media_key)));
}

// A fresh media key: 32 random bytes answered as Base64, with nothing stored.
Result<Json> e2ee_new_key(App&, CommandCall&) {
    SecretBytes key = random_key();
    return Json(base64_encode(key.bytes()));
}

Result<Json> key_fingerprint_command(App&, CommandCall& call) {
    std::string public_key = QM_TRY(call.args.string("publicKey"));
    return Json(QM_TRY(key_fingerprint(public_key)));
}

}  // namespace

// Clamping works on a copy. Clearing the low three bits of byte 0 makes the scalar a multiple of
// 8, and masking byte 31 with 0x3F then setting 0x40 clears bit 7 and sets bit 6. The stored
// secret stays unclamped.
DeviceKey device_key_from_secret(SecretBytes secret) {
    ensure_sodium();
    SecretBytes scalar(secret.bytes());
    scalar.data()[0] &= 0xF8;
    scalar.data()[31] &= 0x3F;
    scalar.data()[31] |= 0x40;
    DeviceKey key{std::move(secret), {}};
    // The base-point multiple of a clamped scalar is never the identity, so this cannot fail.
    crypto_scalarmult_curve25519_base(key.public_key.data(), scalar.data());
    return key;
}

// A missing credential is nullopt rather than an error; a present one that is not Base64 of 32
// bytes is device_key_corrupt.
Result<std::optional<DeviceKey>> load_device_key(os::CredentialStore* store, std::string_view profile,
                                                 std::string_view server) {
    std::string target = QM_TRY(credential_target(profile, server, kind_device_key));
    std::optional<SecretBytes> blob = QM_TRY(read_credential(store, target));
    if (!blob) return std::nullopt;
    auto secret = base64_decode(blob->text());
    if (!secret || secret->size() != key_size) return fail("device_key_corrupt");
    return device_key_from_secret(std::move(*secret));
}

SecretBytes random_key() {
    ensure_sodium();
    SecretBytes key(key_size);
    // Aborts the process when the system generator fails; no other source is ever used.
    randombytes_buf(key.data(), key.size());
    return key;
}

// The media key must itself decode to 32 bytes, so the box is 32 + crypto_box_SEALBYTES (48) = 80
// bytes and fills sealed exactly.
Result<std::string> seal_envelope(std::string_view public_key, std::string_view media_key) {
    ensure_sodium();
    auto recipient = decode_key(public_key);
    if (!recipient) return fail("public_key_invalid");
    auto plain = base64_decode(media_key);
    if (!plain || plain->size() != key_size) return fail("media_key_invalid");
    std::array<unsigned char, envelope_size> sealed;
    // The ephemeral secret and the box key are wiped inside; a small-order recipient key fails here.
    if (crypto_box_seal(sealed.data(), plain->data(), plain->size(), recipient->data()) != 0)
        return fail("seal_failed");
    return base64_encode(sealed);
}

Result<std::string> open_envelope(const DeviceKey& key, std::string_view envelope) {
    // Checked before any decoding, so an outsized text costs nothing.
    if (envelope.size() != envelope_text_size) return fail("envelope_invalid");
    ensure_sodium();
    auto sealed = base64_decode(envelope);
    // The size check keeps the subtraction below from wrapping.
    if (!sealed || sealed->size() < crypto_box_SEALBYTES) return fail("envelope_invalid");
    SecretBytes plain(sealed->size() - crypto_box_SEALBYTES);
    // A failed authentication and a plaintext of any length other than 32 both give the same
    // envelope_invalid.
    if (crypto_box_seal_open(plain.data(), sealed->data(), sealed->size(), key.public_key.data(), key.secret.data()) !=
            0 ||
        plain.size() != key_size)
        return fail("envelope_invalid");
    SecretBytes text = base64_encode_secret(plain.bytes());
    return std::string(text.text());
}

// Only bytes 0 to 29 are used. Each group packs five bytes into a 40-bit number and keeps its last
// five decimal digits, zero padded; for example, bytes 00 00 00 01 00 give 256, written 00256.
std::string fingerprint_of(const PublicKey& key) {
    std::string out;
    for (std::size_t group = 0; group < 6; ++group) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < 5; ++i) value = value << 8 | key[5 * group + i];
        if (group) out += ' ';
        out += fmt::format("{:05}", value % 100000);
    }
    return out;
}

Result<std::string> key_fingerprint(std::string_view public_key) {
    auto key = decode_key(public_key);
    if (!key) return fail("public_key_invalid");
    return fingerprint_of(*key);
}

void add_e2ee_commands(CommandTable& table) {
    table.add("device_key", CommandMode::sync, device_key);
    table.add("e2ee_open", CommandMode::sync, e2ee_open);
    table.add("e2ee_seal", CommandMode::sync, e2ee_seal);
    table.add("e2ee_new_key", CommandMode::sync, e2ee_new_key);
    table.add("key_fingerprint", CommandMode::sync, key_fingerprint_command);
}

}  // namespace qm
