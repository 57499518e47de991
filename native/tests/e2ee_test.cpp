/*
 * Tests the end-to-end encryption commands through TestApp with a fake credential store:
 * device_key creates or loads one secret per server and hands out only its public key, e2ee_open
 * opens a sealed-box envelope with that secret, e2ee_seal seals a media key to a given public key,
 * and key_fingerprint and e2ee_new_key need no stored state. The helpers build keys and envelopes
 * with libsodium directly, following the sealed-box layout of ephemeral public key then box, with
 * the nonce hashed from both public keys. A test can thus check both that the code opens this
 * layout and that its own output matches it. Error tests fix which of several faults is reported
 * first.
 */
#include "lib/e2ee.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_credential_store.h"
#include "fakes/test_app.h"
#include "lib/base64.h"

namespace {

using qm::base64_encode;
using qm::Json;
using qm::test::FakeCredentialStore;
using qm::test::TestApp;

using Bytes = std::vector<unsigned char>;

const std::string device_target = "Quillmarch/default/h/device-key";

// Bytes first, first+1 and so on, wrapping at 256; counting(1) is the device secret throughout,
// and counting(0x40) the fixed ephemeral secret.
Bytes counting(unsigned char first, std::size_t size = 32) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(first + i);
    return out;
}

// The buffer is sized for half the text's length, then shrunk to what was actually decoded.
Bytes hex(const char* text) {
    Bytes out(std::strlen(text) / 2);
    std::size_t length = 0;
    sodium_hex2bin(out.data(), out.size(), text, std::strlen(text), nullptr, &length, nullptr);
    out.resize(length);
    return out;
}

// Empty on invalid Base64, so a bad value never equals a 32-byte key.
Bytes decode(const std::string& text) {
    auto bytes = qm::base64_decode(text);
    if (!bytes) return {};
    return {bytes->data(), bytes->data() + bytes->size()};
}

// The X25519 public key of a 32-byte secret, as libsodium computes it.
Bytes public_of(const Bytes& secret) {
    Bytes pk(32);
    crypto_scalarmult_base(pk.data(), secret.data());
    return pk;
}

// A sealed box built step by step from the documented layout, with a fixed ephemeral secret, so
// the vector does not depend on libsodium's own sealing code.
Bytes fixed_envelope(const Bytes& recipient_pk, const Bytes& message, const Bytes& ephemeral_secret) {
    // The envelope opens with the ephemeral public key; the nonce is a 24-byte generic hash of
    // that key followed by the recipient's.
    Bytes epk = public_of(ephemeral_secret);
    Bytes both = epk;
    both.insert(both.end(), recipient_pk.begin(), recipient_pk.end());
    unsigned char nonce[crypto_box_NONCEBYTES];
    crypto_generichash(nonce, sizeof nonce, both.data(), both.size(), nullptr, 0);
    // The box is the message plus a 16-byte MAC; for a 32-byte media key the envelope is 32 + 16 +
    // 32 = 80 bytes, or 108 Base64 characters.
    Bytes box(message.size() + crypto_box_MACBYTES);
    EXPECT_EQ(crypto_box_easy(box.data(), message.data(), message.size(), nonce, recipient_pk.data(),
                              ephemeral_secret.data()),
              0);
    epk.insert(epk.end(), box.begin(), box.end());
    return epk;
}

// store is declared before t and secret before pk, so each member is built from one already made.
struct KeyedApp {
    FakeCredentialStore store;
    TestApp t{"e2ee"};
    Bytes secret = counting(1);
    Bytes pk = public_of(secret);
    explicit KeyedApp(bool with_key = true) {
        t.services.credentials = &store;
        // Stored as Base64 of the raw 32 secret bytes, the form device_key reads back.
        if (with_key) store.put(device_target, base64_encode(secret));
    }
    TestApp::Answer open(const std::string& envelope) {
        return t.call("e2ee_open", Json{{"server", "https://h"}, {"ciphertext", envelope}});
    }
};

TEST(Fingerprint, FixedKeys) {
    struct Case {
        Bytes key;
        const char* fingerprint;
    };
    const Case cases[] = {
        {counting(0), "09060 60585 12110 63635 15160 66685"},
        {Bytes(32, 0xFF), "27775 27775 27775 27775 27775 27775"},
        {Bytes(32, 0x00), "00000 00000 00000 00000 00000 00000"},
    };
    TestApp t("fingerprint");
    // Each key goes in as Base64 and comes back as six groups of five digits.
    for (const auto& c : cases) {
        auto answer = t.call("key_fingerprint", Json{{"publicKey", base64_encode(c.key)}});
        EXPECT_EQ(answer.value, Json(c.fingerprint));
    }
    // Bytes 30 and 31 take no part.
    Bytes changed = counting(0);
    changed[30] ^= 0xFF;
    changed[31] ^= 0x01;
    EXPECT_EQ(t.call("key_fingerprint", Json{{"publicKey", base64_encode(changed)}}).value,
              Json("09060 60585 12110 63635 15160 66685"));
}

// Keys that must be refused wherever a 32-byte Base64 key is read.
std::vector<std::string> bad_keys() {
    // Rows: one character short, extra padding, a line break inside or at the end, a different
    // final character before the padding, valid Base64 of 31 or 33 bytes, empty text and text that
    // is not Base64. Only 44 characters for exactly 32 bytes pass.
    const std::string good = base64_encode(counting(0));
    return {
        good.substr(0, 43),
        good + "=",
        good.substr(0, 22) + "\n" + good.substr(22),
        good + "\n",
        good.substr(0, 42) + "9=",
        base64_encode(counting(0, 31)),
        base64_encode(counting(0, 33)),
        "",
        "not base64 at all",
    };
}

TEST(Fingerprint, RefusesBadKeys) {
    TestApp t("fingerprint-bad");
    for (const auto& key : bad_keys())
        EXPECT_EQ(t.call("key_fingerprint", Json{{"publicKey", key}}).error, "public_key_invalid") << key;
}

TEST(DeviceKey, PublicKeyFollowsX25519) {
    // RFC 7748, section 6.1: the secret is clamped before the multiplication.
    const Bytes secret = hex("7707424a079a42c75475c4f8a03391df5bd0a774af47a81c34a6d18b90bf13eb");
    const Bytes expected = hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    // Built without the usual key, so the vector's secret is the one stored.
    KeyedApp k(false);
    k.store.put(device_target, base64_encode(secret));
    // The capitalised host with a trailing slash still finds the entry stored for h.
    EXPECT_EQ(k.t.call("device_key", Json{{"server", "https://H/"}, {"create", false}}).value,
              Json(base64_encode(expected)));
}

TEST(DeviceKey, CreateOnceThenLoad) {
    KeyedApp k(false);
    // create false never makes a key: the answer is null and nothing is written.
    EXPECT_EQ(k.t.call("device_key", Json{{"server", "https://h"}, {"create", false}}).value, Json(nullptr));
    EXPECT_EQ(k.store.writes, 0);

    auto first = k.t.call("device_key", Json{{"server", "https://h"}, {"create", true}});
    ASSERT_TRUE(first.value && first.value->is_string()) << first.error.value_or("");
    EXPECT_EQ(k.store.writes, 1);
    auto stored = k.store.text(device_target);
    ASSERT_TRUE(stored);
    // The store keeps the raw secret; the page gets only the public half derived from it.
    Bytes secret = decode(*stored);
    ASSERT_EQ(secret.size(), 32u);
    EXPECT_EQ(decode(first.value->get<std::string>()), public_of(secret));
    EXPECT_NE(first.value->get<std::string>(), *stored);

    // A second create finds the stored key and writes nothing.
    auto second = k.t.call("device_key", Json{{"server", "https://h"}, {"create", true}});
    EXPECT_EQ(second.value, first.value);
    EXPECT_EQ(k.store.writes, 1);

    ASSERT_EQ(k.t.call("device_key_reset", Json{{"server", "https://h"}}).value, Json(nullptr));
    // After the reset, create writes a new secret, so the public key changes.
    auto third = k.t.call("device_key", Json{{"server", "https://h"}, {"create", true}});
    ASSERT_TRUE(third.value);
    EXPECT_NE(third.value, first.value);
}

TEST(DeviceKey, CorruptStoredKeyIsNeverReplaced) {
    // A stored value that is not a valid key fails both commands and is left as it was rather than
    // overwritten.
    for (const auto& blob : bad_keys()) {
        KeyedApp k(false);
        k.store.put(device_target, blob);
        EXPECT_EQ(k.t.call("device_key", Json{{"server", "https://h"}, {"create", true}}).error, "device_key_corrupt");
        // Opening fails on the key before the empty envelope is looked at.
        EXPECT_EQ(k.open("").error, "device_key_corrupt");
        EXPECT_EQ(k.store.writes, 0);
        EXPECT_EQ(k.store.text(device_target), blob);
    }
}

TEST(DeviceKey, ErrorsInTheirOrder) {
    KeyedApp k(false);
    // Set first, so the argument and server checks below are seen to fail before any store access.
    k.store.write_error = "denied";
    EXPECT_EQ(k.t.call("device_key", Json{{"server", "https://h"}}).error,
              "invalid args `create` for command `device_key`: command device_key missing required key create");
    EXPECT_EQ(k.t.call("device_key", Json{{"server", "http://h"}, {"create", "yes"}}).error,
              "invalid args `create` for command `device_key`: invalid type: string \"yes\", expected a boolean");
    // An http server is refused before the store is touched.
    EXPECT_EQ(k.t.call("device_key", Json{{"server", "http://h"}, {"create", true}}).error, "invalid_server");
    EXPECT_EQ(k.t.call("device_key", Json{{"server", "https://h"}, {"create", true}}).error,
              "credential_write: denied");
    // The failed write left no entry.
    EXPECT_TRUE(k.store.entries.empty());
    // With reading failing as well, the read error is reported, so the read comes before any
    // write.
    k.store.read_error = "no service";
    EXPECT_EQ(k.t.call("device_key", Json{{"server", "https://h"}, {"create", true}}).error,
              "credential_read: no service");
    EXPECT_EQ(k.open("").error, "credential_read: no service");
    // A server with a path is refused although the read error is still set: the server check comes
    // before the store.
    EXPECT_EQ(k.t.call("e2ee_open", Json{{"server", "https://h/p"}, {"ciphertext", ""}}).error, "invalid_server");
}

TEST(Envelope, OpensFixedVector) {
    KeyedApp k;
    const Bytes media_key = counting(0xA0);
    const Bytes envelope = fixed_envelope(k.pk, media_key, counting(0x40));
    ASSERT_EQ(envelope.size(), 80u);
    EXPECT_EQ(k.open(base64_encode(envelope)).value, Json(base64_encode(media_key)));
}

TEST(Envelope, OpensLibsodiumSealedBox) {
    KeyedApp k;
    const Bytes media_key = counting(7);
    Bytes sealed(80);
    // libsodium's own sealed box has the same 80-byte layout, so the code opens either source's
    // output.
    ASSERT_EQ(crypto_box_seal(sealed.data(), media_key.data(), media_key.size(), k.pk.data()), 0);
    EXPECT_EQ(k.open(base64_encode(sealed)).value, Json(base64_encode(media_key)));
}

TEST(Envelope, EveryFlippedBitIsRefused) {
    KeyedApp k;
    const Bytes envelope = fixed_envelope(k.pk, counting(0xA0), counting(0x40));
    // All 640 bits: a flip in the ephemeral key changes the nonce and shared key, a flip in the
    // box breaks the MAC; each must give envelope_invalid.
    for (std::size_t bit = 0; bit < envelope.size() * 8; ++bit) {
        Bytes changed = envelope;
        changed[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        ASSERT_EQ(k.open(base64_encode(changed)).error, "envelope_invalid") << "bit " << bit;
    }
}

TEST(Envelope, RefusesWrongLengthsAndTexts) {
    KeyedApp k;
    const Bytes envelope = fixed_envelope(k.pk, counting(0xA0), counting(0x40));
    const std::string text = base64_encode(envelope);
    const std::string cases[] = {
        base64_encode(fixed_envelope(k.pk, counting(0, 16), counting(0x40))),
        base64_encode(fixed_envelope(k.pk, counting(0, 33), counting(0x40))),
        base64_encode(fixed_envelope(k.pk, {}, counting(0x40))),
        base64_encode(Bytes(envelope.begin(), envelope.begin() + 47)),
        base64_encode(Bytes(envelope.begin(), envelope.begin() + 79)),
        "",
        text.substr(0, 107),
        text + "=",
        text + "\n",
        // Sealed to another device.
        base64_encode(fixed_envelope(public_of(counting(2)), counting(0xA0), counting(0x40))),
    };
    for (const auto& c : cases) EXPECT_EQ(k.open(c).error, "envelope_invalid") << c;
    // The untouched envelope still opens, so the refusals above come from the changes and not from
    // the setup.
    ASSERT_EQ(k.open(text).error, std::nullopt);
}

// A kB field of /proc/self/status in bytes.
std::optional<std::size_t> own_status_bytes(const std::string& field) {
    // Lines read like "VmRSS:    1234 kB"; stoull skips the spaces and stops at " kB", giving 1234
    // × 1024 = 1,263,616 bytes.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
    return std::nullopt;
}

// How far the resident memory rises above its level before `work` at its peak during it; nullopt
// where the kernel cannot reset the peak.
std::optional<std::size_t> peak_growth(const std::function<void()>& work) {
    auto before = own_status_bytes("VmRSS");
    {
        std::ofstream reset("/proc/self/clear_refs");
        // On Linux, writing 5 to clear_refs resets the peak VmHWM to the current resident size; if
        // the write fails, no measurement is made.
        if (!before || !(reset << "5" << std::flush)) return std::nullopt;
    }
    work();
    auto peak = own_status_bytes("VmHWM");
    if (!peak) return std::nullopt;
    // Clamped at 0, so a run that frees memory does not wrap the unsigned subtraction.
    return *peak > *before ? *peak - *before : 0;
}

// No envelope is longer than its 108 characters: a huge text is refused without being decoded.
TEST(Envelope, AHugeTextIsRefusedWithoutDecodingIt) {
    KeyedApp k;
    auto key = qm::load_device_key(&k.store, "default", "https://h");
    ASSERT_TRUE(key && *key);
    // Decoding this would need 48 MiB of output, far above the 4 MiB bound below, so passing shows
    // the text was refused before decoding.
    const std::string huge(64u << 20, 'A');  // canonical Base64 of 48 MiB of zeros
    std::optional<std::string> error;
    auto growth = peak_growth([&] {
        auto opened = qm::open_envelope(**key, huge);
        if (!opened) error = opened.error();
    });
    // Skipped rather than passed where the peak cannot be reset.
    if (!growth) GTEST_SKIP() << "the peak resident memory cannot be reset here";
    EXPECT_EQ(error, "envelope_invalid");
    EXPECT_LT(*growth, std::size_t(4u << 20));
}

TEST(Envelope, MissingKeyComesBeforeTheEnvelope) {
    KeyedApp k(false);
    // "%%%" is not Base64, yet the missing key is reported, so the key is looked up first.
    EXPECT_EQ(k.open("%%%").error, "device_key_missing");
    // Opening did not create a key.
    EXPECT_EQ(k.t.call("device_key", Json{{"server", "https://h"}, {"create", false}}).value, Json(nullptr));
}

TEST(Envelope, SealOpenRoundTripAndLayout) {
    KeyedApp k;
    auto media_key = k.t.call("e2ee_new_key", Json::object());
    ASSERT_TRUE(media_key.value && media_key.value->is_string());
    ASSERT_EQ(decode(media_key.value->get<std::string>()).size(), 32u);
    const std::string pk =
        k.t.call("device_key", Json{{"server", "https://h"}, {"create", false}}).value->get<std::string>();
    ASSERT_EQ(decode(pk), k.pk);

    auto a = k.t.call("e2ee_seal", Json{{"publicKey", pk}, {"mediaKey", *media_key.value}});
    auto b = k.t.call("e2ee_seal", Json{{"publicKey", pk}, {"mediaKey", *media_key.value}});
    ASSERT_TRUE(a.value && b.value) << a.error.value_or("");
    // 80 envelope bytes encode to 108 characters.
    ASSERT_EQ(a.value->get<std::string>().size(), 108u);
    EXPECT_EQ(k.open(a.value->get<std::string>()).value, media_key.value);
    EXPECT_EQ(k.open(b.value->get<std::string>()).value, media_key.value);

    // Any sealed-box implementation opens it, and its parts sit where the layout puts them.
    Bytes sealed = decode(a.value->get<std::string>());
    Bytes plain(32);
    ASSERT_EQ(crypto_box_seal_open(plain.data(), sealed.data(), sealed.size(), k.pk.data(), k.secret.data()), 0);
    EXPECT_EQ(base64_encode(plain), media_key.value->get<std::string>());
    // The nonce input is the envelope's first 32 bytes, the ephemeral key, followed by the device
    // public key.
    Bytes nonce_input(sealed.begin(), sealed.begin() + 32);
    nonce_input.insert(nonce_input.end(), k.pk.begin(), k.pk.end());
    unsigned char nonce[24];
    crypto_generichash(nonce, sizeof nonce, nonce_input.data(), nonce_input.size(), nullptr, 0);
    Bytes again(32);
    // The remaining 48 bytes, the 32-byte key plus its 16-byte MAC, open with the ephemeral key
    // from the first 32 bytes and the device secret.
    ASSERT_EQ(crypto_box_open_easy(again.data(), sealed.data() + 32, 48, nonce, sealed.data(), k.secret.data()), 0);
    EXPECT_EQ(again, plain);

    Bytes other = decode(b.value->get<std::string>());
    // Two seals of the same key use different ephemeral keys, so both parts differ.
    EXPECT_NE(Bytes(sealed.begin(), sealed.begin() + 32), Bytes(other.begin(), other.begin() + 32));
    EXPECT_NE(Bytes(sealed.begin() + 32, sealed.end()), Bytes(other.begin() + 32, other.end()));
}

TEST(Envelope, SealErrorsInTheirOrder) {
    TestApp t("seal");
    const std::string pk = base64_encode(public_of(counting(1)));
    const std::string mk = base64_encode(counting(9));
    for (const auto& bad : bad_keys()) {
        // With both arguments bad, the public key's error comes first.
        EXPECT_EQ(t.call("e2ee_seal", Json{{"publicKey", bad}, {"mediaKey", bad}}).error, "public_key_invalid") << bad;
        EXPECT_EQ(t.call("e2ee_seal", Json{{"publicKey", pk}, {"mediaKey", bad}}).error, "media_key_invalid") << bad;
    }
    // A missing publicKey is reported by the argument parser with the key's name.
    EXPECT_EQ(t.call("e2ee_seal", Json{{"mediaKey", mk}}).error,
              "invalid args `publicKey` for command `e2ee_seal`: command e2ee_seal missing required key publicKey");
    // A key of small order gives no shared secret: nothing is sealed.
    EXPECT_EQ(t.call("e2ee_seal", Json{{"publicKey", base64_encode(Bytes(32, 0))}, {"mediaKey", mk}}).error,
              "seal_failed");
}

TEST(MediaKey, FreshEachTime) {
    TestApp t("media-key");
    auto a = t.call("e2ee_new_key", Json::object()).value;
    // The command also works with no arguments at all.
    auto b = t.call("e2ee_new_key", std::nullopt).value;
    ASSERT_TRUE(a && b);
    // 44 characters is Base64 of 32 bytes: 11 groups of 4.
    EXPECT_EQ(a->get<std::string>().size(), 44u);
    EXPECT_NE(a, b);
}

}  // namespace
