#pragma once
// Where the relay is installed (beside the program) and the self-test that runs it as an agent
// would, with a synthetic "SelfTest" event.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace qm {

// The relay's file name here; the Windows build names it "quillmarch-hook.exe".
inline constexpr std::string_view relay_file_name = "quillmarch-hook";

// The running program's own file (/proc/self/exe); failures carry the system error text.
Result<std::filesystem::path> own_executable_path();

// The relay beside `exe`: "no_dir" when `exe` has no folder, "hook_missing" when the file's
// metadata cannot be read.
Result<std::filesystem::path> relay_beside(const std::filesystem::path& exe);

// The relay's path as the page shows it in the hook set-up, none when it is not installed.
std::optional<std::string> hook_path_text(const std::filesystem::path& exe);

// The bytes written to the relay's standard input.
inline constexpr std::string_view selftest_event = R"({"hook_event_name":"SelfTest"})";

// Starts the relay with "claude" (and `--profile NAME` unless the profile is "default"), writes the
// SelfTest event to its standard input, closes it and waits for the relay to end. Blocking.
Result<int> run_agent_selftest(const std::filesystem::path& relay, std::string_view profile);

}  // namespace qm
