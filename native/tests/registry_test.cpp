/*
 * Tests the registry helpers against an in-memory fake store: string reads succeed only when the
 * text fits a fixed UTF-16 buffer, a missing name means the default value, machine-key reads use a
 * smaller buffer, and write failures report the status in decimal. The autostart cases store the
 * quoted executable path as a command, once per profile. Each case builds its own
 * FakeRegistryStore, so values never carry over between cases. The autostart command tests reach
 * the same fake through a TestApp whose registry service points at it, so both paths can be
 * checked against one store.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include "fakes/fake_registry_store.h"
#include "fakes/test_app.h"
#include "platform/registry/autostart.h"

namespace {

using qm::os::RegistryRoot;
using qm::os::RegistryValue;
using qm::test::FakeRegistryStore;

// Per-user classes key used by every plain read and write case; each doubled backslash in the
// literal is one separator.
constexpr const char* key = "Software\\Classes\\quillmarch";

// Builds the long values whose length sits exactly at, or one past, a buffer limit.
std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The cases pin the limit at 1024 UTF-16 units including the terminating NUL: 1023 'a' fit and
// 1024 do not. A four-byte UTF-8 character counts as two units, so 511 of them plus one 'a' make
// 1023 units and fit, while 512 make 1024 and fail. A two-byte character is a single unit, so 1023
// fit. A value whose first field is false reads as none, and an invalid byte comes back as the
// replacement sequence.
TEST(RegistryRead, AnswersTextThatFitsTheBufferAndNoneOtherwise) {
    struct Case {
        const char* name;
        std::optional<RegistryValue> stored;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"plain", RegistryValue{true, "URL:Quillmarch"}, "URL:Quillmarch"},
        {"empty", RegistryValue{true, ""}, ""},
        {"1023 characters fit with the NUL", RegistryValue{true, repeat("a", 1023)}, repeat("a", 1023)},
        {"1024 characters do not", RegistryValue{true, repeat("a", 1024)}, std::nullopt},
        // Outside the basic plane a character takes two UTF-16 units.
        {"511 emoji fit", RegistryValue{true, repeat("\xF0\x9F\x98\x80", 511) + "a"},
         repeat("\xF0\x9F\x98\x80", 511) + "a"},
        {"512 emoji do not", RegistryValue{true, repeat("\xF0\x9F\x98\x80", 512)}, std::nullopt},
        {"1023 two-byte characters fit", RegistryValue{true, repeat("\xC3\xA9", 1023)}, repeat("\xC3\xA9", 1023)},
        {"other type", RegistryValue{false, "1"}, std::nullopt},
        {"broken text is repaired",
         RegistryValue{true,
                       "a\xFF"
                       "b"},
         "a\xEF\xBF\xBD"
         "b"},
        {"missing", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeRegistryStore store;
        // Only cases with a stored value write one; "missing" leaves the store empty.
        if (c.stored) store.user[FakeRegistryStore::path(key, "Value")] = *c.stored;
        EXPECT_EQ(qm::read_hkcu_string(&store, key, "Value"), c.expected) << c.name;
    }
    // A null store reads as none, not as an error.
    EXPECT_EQ(qm::read_hkcu_string(nullptr, key, "Value"), std::nullopt);
}

// A null name and an empty name both address the key's default value. "URL Protocol" is a separate
// named value whose empty data reads back as empty text, not none. A key never written answers
// none.
TEST(RegistryRead, NoNameIsTheDefaultValue) {
    FakeRegistryStore store;
    ASSERT_TRUE(qm::write_hkcu_string(&store, key, std::nullopt, "URL:Quillmarch"));
    ASSERT_TRUE(qm::write_hkcu_string(&store, key, "URL Protocol", ""));
    EXPECT_EQ(qm::read_hkcu_string(&store, key, std::nullopt), "URL:Quillmarch");
    EXPECT_EQ(qm::read_hkcu_string(&store, key, ""), "URL:Quillmarch");
    EXPECT_EQ(qm::read_hkcu_string(&store, key, "URL Protocol"), "");
    EXPECT_EQ(qm::read_hkcu_string(&store, "Software\\Classes\\other", std::nullopt), std::nullopt);
}

// Reads under the machine version key allow 256 units with the NUL: 255 characters fit, 256 do
// not, and a name never stored answers none.
TEST(RegistryRead, TheMachineVersionKeyHasTheSmallerBuffer) {
    FakeRegistryStore store;
    store.machine[FakeRegistryStore::path(qm::hklm_version_key, "CurrentBuild")] =
        RegistryValue{true, repeat("1", 255)};
    store.machine[FakeRegistryStore::path(qm::hklm_version_key, "DisplayVersion")] =
        RegistryValue{true, repeat("1", 256)};
    EXPECT_EQ(qm::read_hklm_current_version(&store, "CurrentBuild"), repeat("1", 255));
    EXPECT_EQ(qm::read_hklm_current_version(&store, "DisplayVersion"), std::nullopt);
    EXPECT_EQ(qm::read_hklm_current_version(&store, "ProductName"), std::nullopt);
}

// The store's failing status is appended in decimal after "registry_write: ". A null store fails
// the same way with status 6.
TEST(RegistryWrite, FailureNamesTheStatusInDecimal) {
    FakeRegistryStore store;
    store.write_status = 1016;
    auto written = qm::write_hkcu_string(&store, key, "x", "y");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "registry_write: 1016");
    EXPECT_EQ(qm::write_hkcu_string(nullptr, key, "x", "y").error(), "registry_write: 6");
}

// The fake records each write as "key|name=data": the Run key, the value name, and the path in
// double quotes followed by " --minimized". autostart_enabled is true only when the stored command
// equals the one built from the given path exactly, with case counting. It is false when the path
// itself is an error.
TEST(Autostart, EnableWritesTheQuotedPathAndReadsBackForThisCopyOnly) {
    FakeRegistryStore store;
    qm::Result<std::string> exe = std::string("/opt/Quillmarch 1/quillmarch");
    ASSERT_TRUE(qm::set_autostart(&store, exe, "default", true));
    EXPECT_EQ(store.writes, std::vector<std::string>{"Software\\Microsoft\\Windows\\CurrentVersion\\Run|Quillmarch=\"/"
                                                     "opt/Quillmarch 1/quillmarch\" --minimized"});
    EXPECT_TRUE(qm::autostart_enabled(&store, exe, "default"));
    // The program moved: the value names the old place.
    EXPECT_FALSE(qm::autostart_enabled(&store, std::string("/home/me/quillmarch"), "default"));
    EXPECT_FALSE(qm::autostart_enabled(&store, std::string("/opt/quillmarch 1/quillmarch"), "default"));  // case counts
    EXPECT_FALSE(qm::autostart_enabled(&store, qm::Result<std::string>(qm::fail("gone")), "default"));

    ASSERT_TRUE(qm::set_autostart(&store, exe, "default", false));
    EXPECT_FALSE(qm::autostart_enabled(&store, exe, "default"));
    // Off when nothing is stored is no error, even without a path.
    EXPECT_TRUE(qm::set_autostart(&store, qm::fail("gone"), "default", false));

    // Enabling needs a path, so the path's error text is returned unchanged. A failing store
    // status then comes back in the registry_write format.
    auto failed = qm::set_autostart(&store, qm::fail("No such file or directory (os error 2)"), "default", true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
    store.write_status = 5;
    EXPECT_EQ(qm::set_autostart(&store, exe, "default", true).error(), "registry_write: 5");
}

// Goes through the command layer, which builds the command from the running test binary's own
// path. A disable while already off still answers null. A call with no "enabled" key fails with
// the argument error text shown.
TEST(Autostart, CommandsRoundTripForTheRunningProgram) {
    qm::test::TestApp t("autostart");
    FakeRegistryStore store;
    t.services.registry = &store;
    EXPECT_EQ(*t.call("autostart_get").value, false);
    EXPECT_EQ(*t.call("autostart_set", qm::Json{{"enabled", false}}).value, nullptr);
    EXPECT_EQ(*t.call("autostart_set", qm::Json{{"enabled", true}}).value, nullptr);
    EXPECT_EQ(*t.call("autostart_get").value, true);
    auto stored = qm::read_hkcu_string(&store, qm::autostart_key, qm::autostart_value_name);
    // The stored data equals what autostart_command builds from current_exe_path, so the command
    // layer and the direct helpers share one format.
    EXPECT_EQ(stored, qm::autostart_command(*qm::current_exe_path()));
    EXPECT_EQ(*t.call("autostart_set", qm::Json::object()).error,
              "invalid args `enabled` for command `autostart_set`: command autostart_set missing required key enabled");
    EXPECT_EQ(*t.call("autostart_set", qm::Json{{"enabled", false}}).value, nullptr);
    EXPECT_EQ(*t.call("autostart_get").value, false);
}

// Each profile starts itself: its own value with its own command line, enabled and disabled
// without touching the others'; the default profile keeps the value it always had.
TEST(Autostart, EachProfileHasItsOwnValueAndCommandLine) {
    // Both apps share one fake store, so the two profiles' values sit side by side under the same
    // Run key.
    FakeRegistryStore store;
    qm::test::TestApp main_app("autostart-default");
    qm::test::TestApp work_app("autostart-work", "work");
    main_app.services.registry = &store;
    work_app.services.registry = &store;
    const std::string exe = *qm::current_exe_path();

    ASSERT_EQ(*work_app.call("autostart_set", qm::Json{{"enabled", true}}).value, nullptr);
    // A non-default profile writes a value name with the profile appended and adds "--profile
    // work" to the command; the default value stays absent.
    EXPECT_EQ(qm::read_hkcu_string(&store, qm::autostart_key, "Quillmarch-work"),
              "\"" + exe + "\" --minimized --profile work");
    EXPECT_EQ(qm::read_hkcu_string(&store, qm::autostart_key, qm::autostart_value_name), std::nullopt);
    EXPECT_EQ(*work_app.call("autostart_get").value, true);
    EXPECT_EQ(*main_app.call("autostart_get").value, false);

    ASSERT_EQ(*main_app.call("autostart_set", qm::Json{{"enabled", true}}).value, nullptr);
    EXPECT_EQ(qm::read_hkcu_string(&store, qm::autostart_key, qm::autostart_value_name), "\"" + exe + "\" --minimized");
    // Turning the work profile off leaves the default profile's value in place and enabled.
    ASSERT_EQ(*work_app.call("autostart_set", qm::Json{{"enabled", false}}).value, nullptr);
    EXPECT_EQ(*work_app.call("autostart_get").value, false);
    EXPECT_EQ(*main_app.call("autostart_get").value, true);
}

}  // namespace
