/*
 * Checks the credential vault against a fake store. credential_target turns a profile, a server
 * address and a kind into a store key, or into the error invalid_server. is_session_json decides
 * which texts count as one JSON value. The session_set, session_get, session_clear and
 * device_key_reset commands are called through a TestApp whose credentials service points at the
 * fake. The command tests read the fake's entries and write count directly, so they check both the
 * answer and what reached the store, and failures are injected through the fake's read, write and
 * remove error strings.
 */
#include "lib/vault.h"

#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_credential_store.h"
#include "fakes/test_app.h"

namespace {

using qm::credential_target;
using qm::Json;
using qm::test::FakeCredentialStore;
using qm::test::TestApp;

TEST(CredentialTarget, ServerAddresses) {
    struct Case {
        const char* server;
        const char* target;  // nullptr: "invalid_server"
    };
    // The rejected rows cover paths beyond one slash, queries, fragments, user info, an empty
    // port, ports 0 and 65536, bracketed IPv6, other schemes, a missing scheme, surrounding spaces
    // and the empty string.
    const Case cases[] = {
        {"https://chat.example.org", "Quillmarch/default/chat.example.org/session"},
        {"https://chat.example.org/", "Quillmarch/default/chat.example.org/session"},
        {"https://Chat.EXAMPLE.org", "Quillmarch/default/chat.example.org/session"},
        {"https://chat.example.org:8443", "Quillmarch/default/chat.example.org:8443/session"},
        {"https://chat.example.org:08443/", "Quillmarch/default/chat.example.org:08443/session"},
        {"https://localhost:3000", "Quillmarch/default/localhost:3000/session"},
        {"http://localhost:3000", "Quillmarch/default/localhost:3000/session"},
        {"http://LOCALHOST:3000/", "Quillmarch/default/localhost:3000/session"},
        {"http://127.0.0.1", "Quillmarch/default/127.0.0.1/session"},
        {"http://chat.example.org", nullptr},
        {"http://localhost.example.org", nullptr},
        {"http://127.0.0.2:80", nullptr},
        {"https://chat.example.org//", nullptr},
        {"https://chat.example.org/api", nullptr},
        {"https://chat.example.org?x=1", nullptr},
        {"https://chat.example.org#top", nullptr},
        {"HTTPS://chat.example.org", nullptr},
        {"Https://chat.example.org", nullptr},
        {"HTTP://localhost", nullptr},
        {"https://", nullptr},
        {"https:///", nullptr},
        {"https://user@chat.example.org", nullptr},
        {"https://user:pw@chat.example.org", nullptr},
        {"http://user@localhost", nullptr},
        {"https://chat.example.org:", nullptr},
        {"https://chat.example.org:0", nullptr},
        {"https://chat.example.org:65536", nullptr},
        {"https://[::1]:443", nullptr},
        {"wss://chat.example.org", nullptr},
        {"chat.example.org", nullptr},
        {"//chat.example.org", nullptr},
        {" https://chat.example.org", nullptr},
        {"https://chat.example.org ", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // Every row uses the default profile and the session kind, so only the host part of the
        // key varies.
        auto target = credential_target("default", c.server, qm::kind_session);
        // The server text is streamed after each check so a failure names its row.
        if (c.target)
            EXPECT_EQ(target, std::string(c.target)) << c.server;
        else
            EXPECT_EQ(target, qm::Result<std::string>(qm::fail("invalid_server"))) << c.server;
    }
    // Profile and kind both appear in the key: the work profile with the device-key kind gives
    // Quillmarch/work/h/device-key, and a one-letter host is accepted.
    EXPECT_EQ(credential_target("work", "https://h", qm::kind_device_key), "Quillmarch/work/h/device-key");
}

// Any single JSON value is accepted, not only an object, with whitespace around it. Trailing text,
// comments, single quotes, trailing commas, NaN, leading zeros, a lone surrogate escape and
// unclosed input are rejected.
TEST(SessionJson, Table) {
    // 128 nested arrays is the deepest accepted text and 129 is refused, which pins the nesting
    // limit between the two.
    const std::string deep128 = std::string(128, '[') + std::string(128, ']');
    const std::string deep129 = std::string(129, '[') + std::string(129, ']');
    std::string mixed129;
    // 64 object-and-array pairs plus the inner empty object make 64*2+1 = 129 levels, so objects
    // and arrays count toward the same depth limit.
    for (int i = 0; i < 64; ++i) mixed129 += "{\"a\":[";
    mixed129 += "{}";
    for (int i = 0; i < 64; ++i) mixed129 += "]}";
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {R"({"server":"https://h","token":"t"})", true},
        {"[1,2]", true},
        {"\"text\"", true},
        {"-1.5e3", true},
        {"true", true},
        {"null", true},
        {" {} \n\t\r ", true},
        {deep128, true},
        {deep129, false},
        {mixed129, false},
        {"", false},
        {"   ", false},
        {"{} {}", false},
        {"{}x", false},
        {"{} // note", false},
        {"/* c */ {}", false},
        {"{'a':1}", false},
        {"{\"a\":1,}", false},
        {"[1,]", false},
        {"NaN", false},
        {"01", false},
        {"\"\\ud800\"", false},
        {"{\"a\":1", false},
    };
    // Only the first 40 characters are printed on failure, since deep128 alone is 256 characters
    // long.
    for (const auto& c : cases) EXPECT_EQ(qm::is_session_json(c.text), c.valid) << c.text.substr(0, 40);
}

// Pairs a fresh fake store with a TestApp whose credentials service points at it. The store is
// declared first, so it is built before the app and destroyed after the app that holds its
// address.
struct VaultApp {
    FakeCredentialStore store;
    TestApp t;
    explicit VaultApp(const std::string& profile = "default") : t("vault", profile) { t.services.credentials = &store; }
};

// Addresses that differ only in letter case or a trailing slash name the same entry, so a session
// written under one form is read and cleared under another.
TEST(Sessions, StoreReadClearAcrossAddressForms) {
    VaultApp v;
    const std::string session = R"({"server":"https://chat.example.org","token":"tok","userId":"1","deviceId":"2"})";
    auto set = v.t.call("session_set", Json{{"server", "https://Chat.Example.org/"}, {"json", session}});
    ASSERT_EQ(set.error, std::nullopt);
    EXPECT_EQ(set.value, Json(nullptr));
    // The store receives the json argument unchanged, under the key with the lowercased host.
    EXPECT_EQ(v.store.text("Quillmarch/default/chat.example.org/session"), session);
    EXPECT_EQ(v.t.call("session_get", Json{{"server", "https://chat.example.org"}}).value, Json(session));

    ASSERT_EQ(v.t.call("session_clear", Json{{"server", "https://CHAT.example.org"}}).value, Json(nullptr));
    // Clearing removes the entry rather than writing an empty value, which leaves the fake with no
    // entries.
    EXPECT_TRUE(v.store.entries.empty());
    EXPECT_EQ(v.t.call("session_get", Json{{"server", "https://chat.example.org"}}).value, Json(nullptr));
    // Deleting what is not there is no error.
    EXPECT_EQ(v.t.call("session_clear", Json{{"server", "https://chat.example.org"}}).value, Json(nullptr));
    // Resetting a device key that was never stored also answers null.
    EXPECT_EQ(v.t.call("device_key_reset", Json{{"server", "https://chat.example.org"}}).value, Json(nullptr));
}

// The scheme is not part of the key, so localhost over http and over https maps to one entry,
// while port 3001 is a different entry.
TEST(Sessions, LocalHostOverHttpAndHttpsShareOneEntry) {
    VaultApp v;
    ASSERT_EQ(v.t.call("session_set", Json{{"server", "http://localhost:3000"}, {"json", "1"}}).value, Json(nullptr));
    EXPECT_EQ(v.t.call("session_get", Json{{"server", "https://localhost:3000/"}}).value, Json("1"));
    EXPECT_EQ(v.t.call("session_get", Json{{"server", "https://localhost:3001"}}).value, Json(nullptr));
}

// Nothing is parsed or reformatted on write: whitespace, key order, the escape and the trailing
// spaces survive byte for byte.
TEST(Sessions, TextIsStoredAsReceived) {
    VaultApp v;
    const std::string session = "{ \"b\" : 1 ,\n \"a\" : \"\\u00e9\" }  ";
    ASSERT_EQ(v.t.call("session_set", Json{{"server", "https://h"}, {"json", session}}).error, std::nullopt);
    EXPECT_EQ(v.store.text("Quillmarch/default/h/session"), session);
}

// Two apps with different profiles share one store. The profile segment keeps their keys apart, so
// clearing the work entry leaves the default one.
TEST(Sessions, ProfilesKeepSeparateEntries) {
    FakeCredentialStore store;
    TestApp a("vault-a", "default"), b("vault-b", "work");
    a.services.credentials = b.services.credentials = &store;
    ASSERT_EQ(a.call("session_set", Json{{"server", "https://h"}, {"json", "\"a\""}}).error, std::nullopt);
    ASSERT_EQ(b.call("session_set", Json{{"server", "https://h"}, {"json", "\"b\""}}).error, std::nullopt);
    EXPECT_EQ(a.call("session_get", Json{{"server", "https://h"}}).value, Json("\"a\""));
    EXPECT_EQ(b.call("session_get", Json{{"server", "https://h"}}).value, Json("\"b\""));
    ASSERT_EQ(b.call("session_clear", Json{{"server", "https://h"}}).error, std::nullopt);
    EXPECT_EQ(a.call("session_get", Json{{"server", "https://h"}}).value, Json("\"a\""));
}

// The limit counts bytes, not characters. The at-limit text has 1281 characters but 1279*2+2 =
// 2560 bytes.
TEST(Sessions, BlobLimitCountsUtf8Bytes) {
    VaultApp v;
    const std::string target = "Quillmarch/default/h/session";
    // "é" is two bytes: 1279 of them and the quotes make 2560 bytes.
    std::string at_limit = "\"";
    for (int i = 0; i < 1279; ++i) at_limit += "\xc3\xa9";
    at_limit += "\"";
    ASSERT_EQ(at_limit.size(), 2560u);
    ASSERT_EQ(v.t.call("session_set", Json{{"server", "https://h"}, {"json", at_limit}}).error, std::nullopt);
    EXPECT_EQ(v.store.text(target), at_limit);

    // One more byte makes 2561, which is refused with secret_too_large before any write, as the
    // unchanged write count and entry show.
    const std::string over = at_limit + " ";
    int writes = v.store.writes;
    EXPECT_EQ(v.t.call("session_set", Json{{"server", "https://h"}, {"json", over}}).error, "secret_too_large");
    EXPECT_EQ(v.store.writes, writes);
    EXPECT_EQ(v.store.text(target), at_limit);
}

// A stored blob that is not valid UTF-8 reads as null rather than as an error. An empty blob,
// which is_session_json would reject, comes back as the empty string, so reads do not apply the
// JSON test.
TEST(Sessions, InvalidUtf8BlobReadsAsNull) {
    VaultApp v;
    v.store.put("Quillmarch/default/h/session", "{\"a\":\"\xff\xfe\"}");
    EXPECT_EQ(v.t.call("session_get", Json{{"server", "https://h"}}).value, Json(nullptr));
    v.store.put("Quillmarch/default/h/session", "");
    EXPECT_EQ(v.t.call("session_get", Json{{"server", "https://h"}}).value, Json(""));
}

// The fake fails every operation, so each row shows which check fires first. Argument decoding
// comes first, then the JSON test, then the address, and last the store call with its error after
// an operation prefix.
TEST(Sessions, ErrorsInTheirOrder) {
    VaultApp v;
    // One error text for all three operations leaves the prefixes credential_read,
    // credential_write and credential_delete as the only difference between store failures.
    v.store.read_error = v.store.write_error = v.store.remove_error = "Locked (0x00000002)";
    struct Case {
        const char* command;
        Json args;
        const char* error;
    };
    const Case cases[] = {
        {"session_set", Json{{"server", "https://h"}},
         "invalid args `json` for command `session_set`: command session_set missing required key json"},
        {"session_set", Json{{"server", 5}, {"json", "x"}},
         "invalid args `server` for command `session_set`: invalid type: integer `5`, expected a string"},
        // The JSON test comes before the address.
        {"session_set", Json{{"server", "ftp://h"}, {"json", "{"}}, "invalid_session"},
        {"session_set", Json{{"server", "ftp://h"}, {"json", "{}"}}, "invalid_server"},
        {"session_set", Json{{"server", "https://h"}, {"json", "{}"}}, "credential_write: Locked (0x00000002)"},
        {"session_get", Json{{"server", "http://h"}}, "invalid_server"},
        {"session_get", Json{{"server", "https://h"}}, "credential_read: Locked (0x00000002)"},
        {"session_clear", Json{{"server", "https://h/x"}}, "invalid_server"},
        {"session_clear", Json{{"server", "https://h"}}, "credential_delete: Locked (0x00000002)"},
        {"device_key_reset", Json::object(),
         "invalid args `server` for command `device_key_reset`: command device_key_reset missing required key server"},
        {"device_key_reset", Json{{"server", "https://h"}}, "credential_delete: Locked (0x00000002)"},
    };
    // The command and its dumped arguments are printed so a failure names its row.
    for (const auto& c : cases)
        EXPECT_EQ(v.t.call(c.command, c.args).error, c.error) << c.command << " " << c.args.dump();
}

// A refused write keeps the previous entry, which reads back once the write error is cleared.
TEST(Sessions, FailedWriteKeepsTheOldEntry) {
    VaultApp v;
    v.store.put("Quillmarch/default/h/session", "\"old\"");
    v.store.write_error = "denied";
    EXPECT_EQ(v.t.call("session_set", Json{{"server", "https://h"}, {"json", "\"new\""}}).error,
              "credential_write: denied");
    v.store.write_error.reset();
    EXPECT_EQ(v.t.call("session_get", Json{{"server", "https://h"}}).value, Json("\"old\""));
}

// Without a credential store, each command fails with its operation prefix and a fixed message,
// and device_key with create set fails on its read. The address is still validated before the
// missing store is reached.
TEST(Sessions, WithoutAStoreEveryCommandRejects) {
    TestApp t("vault-none");
    // This TestApp gets no credentials service, unlike VaultApp.
    ASSERT_EQ(t.services.credentials, nullptr);
    const std::string unreachable = "no credential store is available";
    EXPECT_EQ(t.call("session_get", Json{{"server", "https://h"}}).error, "credential_read: " + unreachable);
    EXPECT_EQ(t.call("session_set", Json{{"server", "https://h"}, {"json", "1"}}).error,
              "credential_write: " + unreachable);
    EXPECT_EQ(t.call("session_clear", Json{{"server", "https://h"}}).error, "credential_delete: " + unreachable);
    EXPECT_EQ(t.call("device_key_reset", Json{{"server", "https://h"}}).error, "credential_delete: " + unreachable);
    EXPECT_EQ(t.call("device_key", Json{{"server", "https://h"}, {"create", true}}).error,
              "credential_read: " + unreachable);
    // The address is still checked first.
    EXPECT_EQ(t.call("session_get", Json{{"server", "http://h"}}).error, "invalid_server");
}

}  // namespace
