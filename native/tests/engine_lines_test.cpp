/*
 * Checks two functions. parse_engine_line turns the web engine's bracketed log lines into a level,
 * a shortened text and a fatal flag, and rejects any line without that exact shape.
 * engine_output_wanted lets engine output reach the terminal only when --verbose or a second
 * argument of "1" asks for it.
 */
#include "diag/engine_lines.h"

#include <gtest/gtest.h>

namespace {

using qm::engine_output_wanted;
using qm::parse_engine_line;

// The cases show the mapping. ERROR and FATAL give "error", WARNING gives "warn", and INFO and
// VERBOSE1 give "info". The source path keeps only its last part, a trailing carriage return is
// dropped, and only FATAL sets fatal.
TEST(EngineLines, ReadsTheEnginesOwnLogLines) {
    const struct {
        const char* line;
        const char* level;
        const char* text;
        bool fatal;
    } cases[] = {
        {"[808:892:1217/220632.697825:ERROR:../../../qtwebengine/src/3rdparty/chromium/dbus/bus.cc:408] Failed to "
         "connect to the bus",
         "error", "engine: bus.cc:408 Failed to connect to the bus", false},
        {"[4685:4685:1217/220748.698191:WARNING:../../content/common/zygote/zygote_communication_linux.cc:311] Socket "
         "closed prematurely.\r",
         "warn", "engine: zygote_communication_linux.cc:311 Socket closed prematurely.", false},
        {"[1:2:0101/000000.000001:INFO:gpu_init.cc(12)] started", "info", "engine: gpu_init.cc(12) started", false},
        {"[1:2:0101/000000.000001:VERBOSE1:a.cc:1] detail", "info", "engine: a.cc:1 detail", false},
        {"[1:2:0101/000000.000001:FATAL:check.cc:9] Check failed: x", "error", "engine: check.cc:9 Check failed: x",
         true},
    };
    for (const auto& c : cases) {
        auto entry = parse_engine_line(c.line);
        // ASSERT stops the loop at the first line that fails to parse, so the checks below never
        // read an empty result.
        ASSERT_TRUE(entry) << c.line;
        EXPECT_EQ(entry->level, c.level) << c.line;
        EXPECT_EQ(entry->text, c.text) << c.line;
        EXPECT_EQ(entry->fatal, c.fatal) << c.line;
    }
}

// Each rejected line breaks one rule: non-digit ids, a time without a slash, an unknown severity,
// or no blank after the closing bracket.
TEST(EngineLines, LeavesEveryOtherLineAlone) {
    for (const char* line :
         {"", "Failed to setup app: no tray", "[info] not the engine", "[a:b:c:ERROR:x.cc:1] pid not digits",
          "[1:2:3:ERROR:x.cc:1] time without a slash", "[1:2:0101/0:NOTICE:x.cc:1] unknown severity",
          "[1:2:0101/0:ERROR:x.cc:1]no blank after the bracket", "url scheme registration failed: denied"})
        EXPECT_FALSE(parse_engine_line(line)) << line;
}

// The second argument decides only when the arguments lack --verbose: null, empty and "0" mean no,
// and "1" means yes.
TEST(EngineLines, GoToTheTerminalOnlyWhenAsked) {
    const std::vector<std::string> plain{"quillmarch", "--profile", "demo"};
    const std::vector<std::string> verbose{"quillmarch", "--verbose"};
    EXPECT_FALSE(engine_output_wanted(plain, nullptr));
    EXPECT_FALSE(engine_output_wanted(plain, ""));
    EXPECT_FALSE(engine_output_wanted(plain, "0"));
    EXPECT_TRUE(engine_output_wanted(plain, "1"));
    EXPECT_TRUE(engine_output_wanted(verbose, nullptr));
}

}  // namespace
