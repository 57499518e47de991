// What stream audio reads from the page and from the system: sources, capture labels, window
// titles, process records and session entries.
#include "audio/process/stream_audio_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/process/audio_sessions.h"
#include "audio/process/process_info.h"
#include "audio/process/window_info.h"

namespace {

using qm::Json;

// A label is accepted only when it starts with a lowercase "window:" prefix followed by a decimal
// int64. That number may have one optional sign and leading zeros, and it must end at the string's
// end or at a ':'; anything after that ':' is ignored. Zero, a leading blank, a doubled sign,
// trailing letters and any value past the int64 range all yield nullopt.
TEST(StreamAudioSource, capture_labels) {
    struct Case {
        const char* label;
        std::optional<std::int64_t> handle;
    };
    const Case cases[] = {
        {"window:0:0", std::nullopt},
        {"window:abc:0", std::nullopt},
        {"screen:123:0", std::nullopt},
        {"window", std::nullopt},
        {"window:", std::nullopt},
        {"window::1", std::nullopt},
        {"Window:5:0", std::nullopt},
        {" window:5", std::nullopt},
        {"window:+-5", std::nullopt},
        {"window:--5", std::nullopt},
        {"window:+", std::nullopt},
        {"window:12a:0", std::nullopt},
        {"window: 12", std::nullopt},
        {"window:9223372036854775808", std::nullopt},
        {"window:+4242", 4242},
        {"window:4242:0", 4242},
        {"window:4242:", 4242},
        {"window:4242:x:y", 4242},
        {"window:-17", -17},
        {"window:007", 7},
        {"window:9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"window:-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::parse_window_label(c.label), c.handle) << c.label;
}

// The "kind" field picks the variant, and only that variant's own field is read: screen ignores a
// stray pid, and pid must fit an unsigned 32-bit value. Failures come back as error text,
// including the case of a value that is not an object.
TEST(StreamAudioSource, source_records) {
    struct Case {
        Json value;
        std::variant<qm::StreamAudioSource, std::string> expected;
    };
    const Case cases[] = {
        {{{"kind", "window"}, {"label", "window:5:0"}}, qm::WindowSource{"window:5:0"}},
        {{{"kind", "screen"}}, qm::ScreenSource{}},
        {{{"kind", "screen"}, {"pid", 5}}, qm::ScreenSource{}},
        {{{"kind", "pid"}, {"pid", 4294967295u}}, qm::PidSource{4294967295u}},
        {{{"label", "window:5"}}, "missing field `kind`"},
        {{{"kind", "window"}}, "missing field `label`"},
        {{{"kind", "pid"}}, "missing field `pid`"},
        {{{"kind", "tab"}}, "unknown variant `tab`, expected one of `window`, `screen`, `pid`"},
        {{{"kind", 1}}, "invalid type: integer `1`, expected variant identifier"},
        {{{"kind", "pid"}, {"pid", -1}}, "invalid value: integer `-1`, expected u32"},
        {{{"kind", "window"}, {"label", 5}}, "invalid type: integer `5`, expected a string"},
        {"screen", "invalid type: string \"screen\", expected internally tagged enum StreamAudioSource"},
    };
    for (const auto& c : cases) {
        auto read = qm::read_stream_audio_source(c.value);
        if (const auto* error = std::get_if<std::string>(&c.expected)) {
            // An unexpected acceptance becomes the text "accepted", so it shows up as a mismatch
            // with the expected error.
            EXPECT_EQ(read ? std::string("accepted") : read.error(), *error) << c.value.dump();
            continue;
        }
        ASSERT_TRUE(read) << c.value.dump() << ": " << read.error();
        const auto& want = std::get<qm::StreamAudioSource>(c.expected);
        // Comparing variant indexes first makes sure the get calls below cannot throw on a wrong
        // alternative.
        ASSERT_EQ(read->index(), want.index()) << c.value.dump();
        if (const auto* window = std::get_if<qm::WindowSource>(&want)) {
            EXPECT_EQ(std::get<qm::WindowSource>(*read).label, window->label);
        }
        if (const auto* pid = std::get_if<qm::PidSource>(&want)) {
            EXPECT_EQ(std::get<qm::PidSource>(*read).pid, pid->pid);
        }
    }
}

// Titles are cut to 255 UTF-16 units, and malformed bytes become U+FFFD. For example, "x" + emoji
// + 254 letters is 1 + 2 + 254 = 257 units, so two letters are dropped. After 254 letters only one
// unit of the pair fits, and that unit is shown as U+FFFD.
TEST(StreamAudioSource, window_titles_fit_a_255_unit_buffer) {
    const std::string a254(254, 'a'), a255(255, 'a');
    const std::string emoji = "\xF0\x9F\x8E\xB5";  // U+1F3B5: two UTF-16 units
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string title, shown;
    };
    const Case cases[] = {
        {"", ""},
        {"Tone player \xC3\xA9", "Tone player \xC3\xA9"},
        {a255 + "b", a255},
        {a254 + emoji, a254 + fffd},  // only the first half of the pair fits
        {"x" + emoji + a254, "x" + emoji + std::string(252, 'a')},
        {"bad \xFF byte", "bad " + fffd + " byte"},
        {"\xC3", fffd},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::cut_window_title(c.title), c.shown) << c.title.size();
}

// The name sits in parentheses and may hold spaces and ") ", so the records expect it to end at
// the last ')'. The start time 987654 is the twenty-second field, counting the pid as the first.
// Text cut off after the state, a name without parentheses or a parent that is not a number all
// give nullopt, while a trailing newline is accepted.
TEST(StreamAudioSource, process_stat_records) {
    const std::string tail = " 1 1 0 -1 4194304 100 0 0 0 5 3 0 0 20 0 1 0 987654 1000 200";
    struct Case {
        std::string text;
        std::optional<qm::ProcStat> stat;
    };
    const Case cases[] = {
        {"42 (pacat) S 17" + tail, qm::ProcStat{'S', 17, 987654}},
        {"42 (a) b) (c) Z 1" + tail, qm::ProcStat{'Z', 1, 987654}},
        {"42 (x y) R 0" + tail + "\n", qm::ProcStat{'R', 0, 987654}},
        {"42 (pacat) S", std::nullopt},
        {"42 pacat S 17" + tail, std::nullopt},
        {"42 (pacat) S seventeen" + tail, std::nullopt},
    };
    for (const auto& c : cases) {
        auto stat = qm::parse_proc_stat(c.text);
        ASSERT_EQ(stat.has_value(), c.stat.has_value()) << c.text;
        if (!stat) continue;
        EXPECT_EQ(stat->state, c.stat->state) << c.text;
        EXPECT_EQ(stat->parent, c.stat->parent) << c.text;
        EXPECT_EQ(stat->start_time, c.stat->start_time) << c.text;
    }
}

TEST(StreamAudioSource, this_process_and_its_tree) {
    auto own = qm::current_process_id();
    // The expected name assumes the test binary runs as qm_tests. Pid 0 and a pid far above any
    // live one have no name.
    EXPECT_EQ(qm::process_name_by_pid(own), "qm_tests");
    EXPECT_EQ(qm::process_name_by_pid(0), std::nullopt);
    EXPECT_EQ(qm::process_name_by_pid(4294967000u), std::nullopt);
    EXPECT_TRUE(qm::descends_from(own, own));
    // descends_from(a, b) holds when a is b or b is an ancestor of a, so it is true of the parent
    // but not the other way round.
    EXPECT_TRUE(qm::descends_from(own, std::uint32_t(::getppid())));
    EXPECT_FALSE(qm::descends_from(std::uint32_t(::getppid()), own));
    EXPECT_TRUE(qm::process_tree(std::uint32_t(::getppid())).contains(own));
    EXPECT_TRUE(qm::process_runs(own));
    // A start time that differs from the live process's start time means the pid no longer names
    // the same process, so the process counts as not running.
    EXPECT_FALSE(qm::process_runs(own, qm::read_proc_stat(own)->start_time + 1));
}

// Pid 0, paused sessions and pids in the skipped set (4294967005 here) give no entry. Repeated
// pids merge into one entry in the order each pid first appears. When a pid has both NaN and a
// number, the number survives whichever comes first. Names are null because none of these pids
// exist.
TEST(AudioSessions, one_entry_per_playing_process_outside_the_own_tree) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<qm::os::AudioSession> sessions = {
        {4294967001u, true, 0.25F}, {0, true, 0.9F},              // system sounds
        {4294967002u, false, 0.8F},                               // paused
        {4294967003u, true, 0.5F},  {4294967001u, true, 0.75F},   // a second stream of the first
        {4294967004u, true, nan},   {4294967004u, true, 0.125F},  // a number beats NaN
        {4294967003u, true, nan},                                 // ... and NaN never replaces one
        {4294967005u, true, 0.3F},  {4294967006u, true, 1.0F},
    };
    auto entries = qm::collect_audio_sessions(sessions, {4294967005u});
    Json json = Json::array();
    for (const auto& entry : entries) json.push_back(qm::audio_session_json(entry));
    EXPECT_EQ(json.dump(), R"([{"pid":4294967001,"processName":null,"peak":0.75},)"
                           R"({"pid":4294967003,"processName":null,"peak":0.5},)"
                           R"({"pid":4294967004,"processName":null,"peak":0.125},)"
                           R"({"pid":4294967006,"processName":null,"peak":1.0}])");
    // A NaN or infinite peak has no JSON number, so it is written as null, and an empty name is
    // written as null too.
    EXPECT_EQ(qm::audio_session_json({7, "pacat", 0.3F}).dump(), R"({"pid":7,"processName":"pacat","peak":0.3})");
    EXPECT_EQ(qm::audio_session_json({7, {}, nan}).dump(), R"({"pid":7,"processName":null,"peak":null})");
    EXPECT_EQ(qm::audio_session_json({7, {}, std::numeric_limits<float>::infinity()})["peak"], nullptr);
}

}  // namespace
