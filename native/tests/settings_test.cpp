/*
 * Exercises the settings commands through TestApp::call against a real data folder. settings_load
 * answers the stored bytes of settings.json as a JSON string. settings_save checks one JSON text
 * against size, depth and strictness rules before replacing the file. qm::chosen_language follows
 * whichever text was last loaded or saved. A forked child killed mid-save checks that a reader
 * only ever finds one whole saved text, and that settings.tmp is the only trace an interrupted
 * save leaves.
 */
#include "lib/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <thread>

#include "fakes/test_app.h"
#include "fakes/test_text.h"

namespace {

using qm::test::read_text;
namespace fs = std::filesystem;
using qm::Json;
using qm::test::TestApp;

// A JSON text of exactly `size` bytes (at least 10).
std::string json_of_size(std::size_t size, char fill = 'a') {
    // The frame {"k":""} takes 8 bytes, so size - 8 fill characters give exactly `size`;
    // json_of_size(10) is {"k":"aa"}.
    return "{\"k\":\"" + std::string(size - 8, fill) + "\"}";
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Settings, LoadAnswersTheStoredTextOrAnEmptyObject) {
    TestApp t("settings-load");
    const auto file = t.states.shell.data_dir / "settings.json";
    // The answer is a JSON string holding text, not a parsed object, so an absent file answers the
    // two-character text {}.
    EXPECT_EQ(t.call("settings_load").value, Json("{}"));

    const struct {
        std::string stored;
        std::string answered;
    } cases[] = {
        {"{\"theme\": \"dark\",\n  \"lang\":\"de\"}", "{\"theme\": \"dark\",\n  \"lang\":\"de\"}"},
        {"{not json", "{not json"},
        {"", ""},
        {"{\"name\":\"Gr\xC3\xBC\xC3\x9F\x65\"}", "{\"name\":\"Gr\xC3\xBC\xC3\x9F\x65\"}"},
        {"{\"name\":\"\xFF\"}", "{}"},
        {"{\"name\":\"\xC0\xAF\"}", "{}"},
        {"{\"name\":\"\xED\xA0\x80\"}", "{}"},
        {"{\"name\":\"\xF4\x90\x80\x80\"}", "{}"},
        {"{\"emoji\":\"\xF0\x9F\x98\x80\"}", "{\"emoji\":\"\xF0\x9F\x98\x80\"}"},
        {"{}\xC3", "{}"},
    };
    // Loading does not check that the text is JSON: malformed or empty text comes back unchanged.
    // Only byte sequences that are not valid UTF-8, wherever they sit in the file, make it answer
    // {} instead.
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::binary) << c.stored;
        EXPECT_EQ(t.call("settings_load").value, Json(c.answered)) << c.stored;
    }

    fs::remove(file);
    // A folder where the file should be is read as no settings.
    fs::create_directory(file);
    EXPECT_EQ(t.call("settings_load").value, Json("{}"));
}

TEST(Settings, SaveAcceptsOneJsonValueOfBoundedSizeAndDepth) {
    const struct {
        std::string json;
        bool accepted;
    } cases[] = {
        {"null", true},
        {"42", true},
        {"[]", true},
        {"\"text\"", true},
        {" \t\r\n{\"a\": [1, 2.5e3, true, null]} \n", true},
        {json_of_size(262'144), true},
        {json_of_size(262'145), false},
        {nested(128), true},
        {nested(129), false},
        {"[" + nested(127) + "," + nested(127) + "]", true},
        {"{\"a\":1,}", false},
        {"[1,2,]", false},
        {"{} {}", false},
        {"1 2", false},
        {"", false},
        {"   ", false},
        {"{\"a\":1", false},
        {"{'a':1}", false},
        {"// note\n{}", false},
        {"NaN", false},
        {"1e400", false},
        {"\"\\ud800\"", false},
        {"\xEF\xBB\xBF{}", false},
        {"{}\x01", false},
    };
    // Limits shown by the cases: at most 262,144 bytes and 128 levels of nesting, both inclusive.
    // Depth is measured along each path, so two 127-deep siblings inside one array pass. Exactly
    // one value is allowed, and surrounding whitespace is accepted and kept. Trailing commas,
    // comments, single quotes, NaN, a number too large for a double, a lone surrogate escape,
    // bytes before the value and a control byte after it are all refused.
    for (const auto& c : cases) {
        TestApp t("settings-save");
        const auto file = t.states.shell.data_dir / "settings.json";
        // Known prior content lets a refused save be shown to leave the file untouched.
        std::ofstream(file, std::ios::binary) << "{\"before\":1}";
        auto answer = t.call("settings_save", Json{{"json", c.json}});
        const std::string shown = c.json.substr(0, 40);
        if (c.accepted) {
            EXPECT_EQ(answer.value, Json(nullptr)) << shown;
            EXPECT_EQ(read_text(file), c.json) << shown;
        } else {
            EXPECT_EQ(answer.error, "invalid_settings") << shown;
            EXPECT_EQ(read_text(file), "{\"before\":1}") << shown;
        }
        // Only settings.json may remain in the folder, so neither an accepted nor a refused save
        // leaves a temporary file behind.
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(t.states.shell.data_dir), {}),
                  std::vector<fs::path>{file})
            << shown;
    }
}

TEST(Settings, RoundTripKeepsTheBytesAsSent) {
    TestApp t("settings-round-trip");
    // Odd spacing, 1.50, and an escaped next to a raw accented letter would all change if the text
    // were parsed and printed again, so equality proves the bytes are kept.
    const std::string text = "{ \"b\" : 2,\n  \"a\" : [ 1.50, \"\\u00e9\", \"\xC3\xA9\" ] }";
    ASSERT_EQ(t.call("settings_save", Json{{"json", text}}).value, Json(nullptr));
    EXPECT_EQ(t.call("settings_load").value, Json(text));
    // Masked to the permission bits, the file is readable and writable by its owner alone.
    EXPECT_EQ(fs::status(t.states.shell.data_dir / "settings.json").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Settings, SaveReportsAVanishedDataDirectory) {
    TestApp t("settings-vanished");
    fs::remove_all(t.states.shell.data_dir);
    // The error carries the operating system's text, and the save does not recreate the missing
    // folder.
    EXPECT_EQ(t.call("settings_save", Json{{"json", "{}"}}).error, "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(t.states.shell.data_dir));
    // A non-string argument is refused while arguments are read, before any check on the text.
    EXPECT_EQ(t.call("settings_save", Json{{"json", 5}}).error,
              "invalid args `json` for command `settings_save`: invalid type: integer `5`, expected a string");
}

// A child saves settings over and over and is killed at a random moment; whatever it was doing,
// the file afterwards is one complete text it saved.
TEST(Settings, KilledWhileSavingLeavesOneCompleteText) {
    TestApp t("settings-crash");
    const auto file = t.states.shell.data_dir / "settings.json";
    std::vector<std::string> texts;
    // Five sizes up to the save limit, each filled with its own letter from 'a' to 'e'. Every text
    // is therefore distinct, and a file mixing two saves could match none of them.
    for (std::size_t size : {10, 1'000, 20'000, 100'000, 262'144})
        texts.push_back(json_of_size(size, char('a' + texts.size())));
    ASSERT_EQ(t.call("settings_save", Json{{"json", texts[0]}}).value, Json(nullptr));

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(0, 4'000);
    std::set<std::string> seen;
    int killed_mid_save = 0;
    for (int round = 0; round < 200; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child starts at a different text each round and loops until it is killed, so it
            // never runs on into the test body.
            for (std::size_t i = std::size_t(round);; ++i)
                t.call("settings_save", Json{{"json", texts[i % texts.size()]}});
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        const std::string stored = read_text(file);
        ASSERT_TRUE(qm::is_settings_json(stored)) << "round " << round << ", " << stored.size() << " bytes";
        ASSERT_NE(std::find(texts.begin(), texts.end(), stored), texts.end()) << "round " << round;
        seen.insert(stored);
        // A leftover settings.tmp means the kill fell inside a save, and the final check needs
        // that to have happened at least once.
        if (fs::exists(t.states.shell.data_dir / "settings.tmp")) ++killed_mid_save;
    }
    // The kills landed while saves were going on, some in the middle of one.
    EXPECT_GE(seen.size(), 2u);
    EXPECT_GT(killed_mid_save, 0);
}

// The native side's own dialogs follow the language the page stores, as it loads and saves it.
TEST(Settings, TheChosenLanguageFollowsWhatThePageLoadsAndSaves) {
    TestApp t("settings-language");
    // Only "de" and "en" are taken. "system", an unknown code, a repeated key, a key below the top
    // level, a non-string value, a top-level array and an absent key all give the empty string.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"language":"de","theme":"dark"})", "de"},
        {R"({"language":"en"})", "en"},
        {R"({"language":"system"})", ""},
        {R"({"language":"fr"})", ""},
        {R"({"language":"de","language":7})", ""},
        {R"({"x":{"language":"de"}})", ""},
        {R"({"language":["de"]})", ""},
        {R"(["language","de"])", ""},
        {"{}", ""},
    };
    for (const auto& [json, language] : cases) {
        // Resetting to "de" first means an empty answer shows the case itself cleared the
        // language.
        ASSERT_EQ(t.call("settings_save", Json{{"json", R"({"language":"de"})"}}).value, Json(nullptr));
        ASSERT_EQ(t.call("settings_save", Json{{"json", json}}).value, Json(nullptr)) << json;
        EXPECT_EQ(qm::chosen_language(), language) << json;
    }
    // A refused save changes nothing; a load reads what is stored.
    ASSERT_TRUE(t.call("settings_save", Json{{"json", "{"}}).error);
    EXPECT_EQ(qm::chosen_language(), "");
    // Written directly rather than through save, so only the load can make the language follow it.
    std::ofstream(t.states.shell.data_dir / "settings.json") << R"({"language":"de"})";
    t.call("settings_load");
    EXPECT_EQ(qm::chosen_language(), "de");
    // Without a file the load answers {} and the language goes back to empty.
    fs::remove(t.states.shell.data_dir / "settings.json");
    t.call("settings_load");
    EXPECT_EQ(qm::chosen_language(), "");
}

}  // namespace
