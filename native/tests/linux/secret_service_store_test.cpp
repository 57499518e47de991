/*
 * Tests the Linux secret-service credential store against a real keyring inside the services
 * environment. It covers three things: byte-exact storing, replacing and deleting; the app's
 * session and device-key commands run through that store, followed by a search of the disk for any
 * secret left in plain files; and how those commands fail when no session bus exists. The failure
 * case needs a fresh process. FromAChildProcess re-runs this binary with a bus address that cannot
 * exist and sets QM_TEST_NO_BUS, and CommandsRejectWithoutFallback runs only when that variable is
 * set.
 */
#include "os/linux/secret_service_store.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fakes/test_app.h"
#include "lib/base64.h"
#include "linux/services_env.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qm::Json;
using qm::test::TestApp;

// Appends 24 hex digits from 12 random bytes to the prefix, so each run uses keyring targets and
// secrets that no earlier run left behind. The hex buffer holds 24 digits plus the terminator that
// sodium_bin2hex writes.
std::string unique_text(const char* prefix) {
    unsigned char random[12];
    randombytes_buf(random, sizeof random);
    char hex[sizeof random * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    return std::string(prefix) + hex;
}

std::vector<unsigned char> bytes_of(const qm::SecretBytes& blob) { return {blob.data(), blob.data() + blob.size()}; }

// Every regular file below `root` whose bytes contain `needle`.
std::vector<fs::path> files_containing(const fs::path& root, const std::string& needle) {
    std::vector<fs::path> found;
    // Errors go into ec instead of being thrown, and any iteration error ends the walk early: a
    // root that cannot be read yields fewer matches, not a test failure.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        // Reads the whole file as raw bytes, so a secret is found even inside binary data; a file
        // that cannot be opened reads as empty and never matches.
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (content.find(needle) != std::string::npos) found.push_back(it->path());
    }
    return found;
}

TEST(SecretServiceStore, BinarySafeStoreReadReplaceDelete) {
    QM_REQUIRE_SERVICES();
    auto store = qm::os::make_secret_service_store();
    const std::string target = unique_text("Quillmarch/test/binary/");
    // Leading zero bytes, 0xFF, a lone 0xC3 and a newline, followed by every byte value from 0 to
    // 255. A store that handled the data as text or stopped at a NUL would fail the comparison.
    std::vector<unsigned char> blob = {0x00, 0xFF, 'a', 0x00, 0x80, 0xC3, '\n', 0x00};
    for (int i = 0; i < 256; ++i) blob.push_back(static_cast<unsigned char>(i));

    // The result is an expected holding an optional: reaching the keyring must succeed, and an
    // unknown target reads as an empty optional rather than as an error.
    auto missing = store->read(target);
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_FALSE(*missing);

    ASSERT_TRUE(store->write(target, blob));
    auto read = store->read(target);
    ASSERT_TRUE(read && *read) << (read ? "none" : read.error());
    EXPECT_EQ(bytes_of(**read), blob);

    const std::vector<unsigned char> replaced = {'x'};
    // A second write to the same target must replace the old blob, so the read returns only the
    // single 'x'.
    ASSERT_TRUE(store->write(target, replaced));
    read = store->read(target);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ(bytes_of(**read), replaced);

    // An empty blob is an entry, not its absence.
    ASSERT_TRUE(store->write(target, {}));
    read = store->read(target);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->size(), 0u);

    ASSERT_TRUE(store->remove(target));
    read = store->read(target);
    ASSERT_TRUE(read);
    EXPECT_FALSE(*read);
    // Removing an entry that is already gone still reports success, so a delete can be repeated.
    EXPECT_TRUE(store->remove(target));
}

TEST(SecretServiceStore, CommandsKeepNoSecretInClearFiles) {
    QM_REQUIRE_SERVICES();
    auto store = qm::os::make_secret_service_store();
    TestApp t("secret-service", unique_text("p"));
    t.services.credentials = store.get();
    // Mixed-case host and a trailing slash. session_get below uses the lowercase form without the
    // slash and must find the same entry, so both spellings resolve to one key.
    const std::string server = "https://Chat.Example.org:8443/";
    const std::string token = unique_text("session-token-");
    const std::string session = R"({"server":"https://chat.example.org:8443","token":")" + token + R"("})";

    ASSERT_EQ(t.call("session_set", Json{{"server", server}, {"json", session}}).error, std::nullopt);
    EXPECT_EQ(t.call("session_get", Json{{"server", "https://chat.example.org:8443"}}).value, Json(session));

    auto public_key = t.call("device_key", Json{{"server", server}, {"create", true}});
    ASSERT_TRUE(public_key.value && public_key.value->is_string()) << public_key.error.value_or("");
    // A second call with create set returns the same public key, so an existing device key is
    // reused, not replaced.
    EXPECT_EQ(t.call("device_key", Json{{"server", server}, {"create", true}}).value, public_key.value);
    const std::string target = "Quillmarch/" + t.states.profile.name + "/chat.example.org:8443/device-key";
    auto stored = store->read(target);
    ASSERT_TRUE(stored && *stored);
    const std::string secret_text((*stored)->text());
    // Pins the stored secret to 44 characters, the length that padded base64 gives for 31 to 33
    // bytes (11 groups of 4).
    ASSERT_EQ(secret_text.size(), 44u);

    const std::string media_key = t.call("e2ee_new_key").value->get<std::string>();
    auto envelope = t.call("e2ee_seal", Json{{"publicKey", *public_key.value}, {"mediaKey", media_key}});
    ASSERT_TRUE(envelope.value);
    // The media key is sealed to the public key and must open through the server's stored device
    // key, which shows that the keyring copy is the one in use.
    EXPECT_EQ(t.call("e2ee_open", Json{{"server", server}, {"ciphertext", *envelope.value}}).value, Json(media_key));

    // The keyring did write its file, and neither secret is readable in it or anywhere else.
    const fs::path home = std::getenv("HOME");
    ASSERT_TRUE(fs::exists(home / ".local/share/keyrings"));
    // Searches HOME, the folder two levels above the profile, and APPDATA and XDG_DATA_HOME when
    // they are set, looking for each of the three secrets in every regular file.
    std::vector<fs::path> roots = {home, t.states.profile.dir.parent_path().parent_path()};
    for (const char* variable : {"APPDATA", "XDG_DATA_HOME"})
        if (const char* value = std::getenv(variable)) roots.emplace_back(value);
    for (const auto& root : roots) {
        for (const auto& needle : {token, secret_text, media_key}) {
            EXPECT_EQ(files_containing(root, needle), std::vector<fs::path>{}) << root << " " << needle;
        }
    }

    ASSERT_EQ(t.call("session_clear", Json{{"server", server}}).value, Json(nullptr));
    // After clearing both entries, neither the session nor the device key comes back, and the
    // device_key call with create false does not make a new key.
    ASSERT_EQ(t.call("device_key_reset", Json{{"server", server}}).value, Json(nullptr));
    EXPECT_EQ(t.call("session_get", Json{{"server", server}}).value, Json(nullptr));
    EXPECT_EQ(t.call("device_key", Json{{"server", server}, {"create", false}}).value, Json(nullptr));
}

// Runs in a child whose session bus does not exist (see below).
TEST(SecretServiceAbsent, CommandsRejectWithoutFallback) {
    if (!std::getenv("QM_TEST_NO_BUS")) GTEST_SKIP() << "run by SecretServiceAbsent.FromAChildProcess";
    auto store = qm::os::make_secret_service_store();
    TestApp t("secret-service-absent");
    t.services.credentials = store.get();
    // The error must begin with the prefix and carry some detail after it, so a bare prefix does
    // not pass.
    auto starts = [](const std::optional<std::string>& error, const std::string& prefix) {
        return error && error->starts_with(prefix) && error->size() > prefix.size();
    };
    EXPECT_TRUE(starts(t.call("session_get", Json{{"server", "https://h"}}).error, "credential_read: "));
    EXPECT_TRUE(
        starts(t.call("session_set", Json{{"server", "https://h"}, {"json", "1"}}).error, "credential_write: "));
    EXPECT_TRUE(starts(t.call("session_clear", Json{{"server", "https://h"}}).error, "credential_delete: "));
    EXPECT_TRUE(
        starts(t.call("device_key", Json{{"server", "https://h"}, {"create", true}}).error, "credential_read: "));
    // Nothing landed in the profile's folder instead.
    EXPECT_TRUE(fs::is_empty(t.states.profile.dir));
}

TEST(SecretServiceAbsent, FromAChildProcess) {
    // The bus connection is shared process-wide, so the absent service is shown in a fresh process.
    std::vector<std::string> env = {"QM_TEST_NO_BUS=1", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/qm-bus"};
    // Copies the parent's environment but drops any existing bus address, so the only address the
    // child sees is the nonexistent one set above.
    for (char** e = environ; *e; ++e)
        if (!std::string_view(*e).starts_with("DBUS_SESSION_BUS_ADDRESS=")) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // /proc/self/exe resolves to this test binary; the filter makes the child run only the
    // absent-service test.
    std::string exe = fs::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=SecretServiceAbsent.CommandsRejectWithoutFallback";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The child exits with 0 only when the filtered test passes, so any failure in it shows up
    // here as a nonzero status.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
