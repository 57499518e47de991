/*
 * Checks key_name, which asks an os::KeyNames service for a display name by first mapping a key
 * code to a scan code and then naming that scan code with an extended flag. Codes such as 0, 255,
 * 256 and mouse codes are rejected before any lookup. A scan code of 0, or a missing or empty
 * name, answers nullopt. The key_name command answers null when no KeyNames service is set.
 */
#include "input/keys/key_name.h"

#include <gtest/gtest.h>

#include <map>

#include "fakes/test_app.h"

namespace {

using qm::Json;

// Answers from fixed tables and records what was asked.
struct FakeKeyNames : qm::os::KeyNames {
    // scans maps a key code to its scan code, names maps a scan byte and extended flag to a name,
    // and the two vectors record every question in order.
    std::map<std::uint32_t, std::uint32_t> scans;
    std::map<std::pair<std::uint8_t, bool>, std::string> names;
    std::vector<std::uint32_t> scan_asks;
    std::vector<std::pair<std::uint8_t, bool>> name_asks;

    std::uint32_t scan_code(std::uint32_t vk) override {
        scan_asks.push_back(vk);
        auto it = scans.find(vk);
        return it == scans.end() ? 0 : it->second;
    }
    std::optional<std::string> name(std::uint8_t scan, bool extended) override {
        name_asks.emplace_back(scan, extended);
        auto it = names.find({scan, extended});
        if (it == names.end()) return std::nullopt;
        return it->second;
    }
};

TEST(KeyName, CodesOutsideTheKeyboardRangeAreNotLookedUp) {
    FakeKeyNames names;
    for (std::uint32_t code : {0u, 255u, 256u, 65539u, 65541u, 4294967295u})
        EXPECT_EQ(qm::key_name(names, code), std::nullopt) << code;
    EXPECT_TRUE(names.scan_asks.empty());
}

// The extended flag depends on the key code, not on the scan code. 0x25 and 0x64 both map to 0x4B,
// but they are named "Left" and "Num 4". 0x2C maps to 0xE037 and is looked up as byte 0x37 with
// extended set, which gives "Prnt Scrn".
TEST(KeyName, ExtendedKeyRule) {
    FakeKeyNames names;
    names.scans = {{0x25, 0x4B}, {0x64, 0x4B}, {0xA3, 0x1D},   {0xA2, 0x1D}, {0x11, 0x1D},
                   {0x6F, 0x35}, {0xBF, 0x35}, {0x2C, 0xE037}, {0x90, 0x45}, {0x13, 0x45}};
    names.names = {{{0x4B, true}, "Left"},      {{0x4B, false}, "Num 4"},   {{0x1D, true}, "Right Ctrl"},
                   {{0x1D, false}, "Ctrl"},     {{0x35, true}, "Num /"},    {{0x35, false}, "/"},
                   {{0x37, true}, "Prnt Scrn"}, {{0x45, true}, "Num Lock"}, {{0x45, false}, "Pause"}};
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x25, "Left"},  {0x64, "Num 4"}, {0xA3, "Right Ctrl"}, {0xA2, "Ctrl"},     {0x11, "Ctrl"},
        {0x6F, "Num /"}, {0xBF, "/"},     {0x2C, "Prnt Scrn"},  {0x90, "Num Lock"}, {0x13, "Pause"},
    };
    for (auto [code, expected] : cases)
        EXPECT_EQ(qm::key_name(names, code), std::optional<std::string>(expected)) << code;
}

// Code 0x07 has no scan code, so no name is asked for. 0x41 has a scan code but no name, and
// 0x42's name is empty. All three answer nullopt.
TEST(KeyName, UnmappedOrUnnamedKeysAnswerNull) {
    FakeKeyNames names;
    names.scans = {{0x41, 0x1E}, {0x42, 0x30}};
    names.names = {{{0x30, false}, ""}};
    EXPECT_EQ(qm::key_name(names, 0x07), std::nullopt);
    EXPECT_TRUE(names.name_asks.empty());
    EXPECT_EQ(qm::key_name(names, 0x41), std::nullopt);
    EXPECT_EQ(qm::key_name(names, 0x42), std::nullopt);
}

// Before a KeyNames service is set, the command answers null. Afterwards it answers names, and
// codes with no name or outside the keyboard range still answer null. A string code fails argument
// parsing with an error that names the command and the expected u32.
TEST(KeyName, Command) {
    qm::test::TestApp t("key-name");
    EXPECT_EQ(t.call("key_name", Json{{"code", 65}}).value, Json(nullptr));
    FakeKeyNames names;
    names.scans = {{0x41, 0x1E}};
    names.names = {{{0x1E, false}, "A"}};
    t.services.key_names = &names;
    EXPECT_EQ(t.call("key_name", Json{{"code", 65}}).value, Json("A"));
    EXPECT_EQ(t.call("key_name", Json{{"code", 66}}).value, Json(nullptr));
    EXPECT_EQ(t.call("key_name", Json{{"code", 65539}}).value, Json(nullptr));
    EXPECT_EQ(t.call("key_name", Json{{"code", "A"}}).error,
              std::optional<std::string>(
                  "invalid args `code` for command `key_name`: invalid type: string \"A\", expected u32"));
}

}  // namespace
