/*
 * Adds Chromium switches to QTWEBENGINE_CHROMIUM_FLAGS after whatever the environment already
 * held; each helper adds one fixed switch.
 */
#include "os/linux/engine_flags.h"

#include <cstdlib>

namespace qm::os::linux_shell {

void append_chromium_flags(const std::vector<std::string>& flags) {
    if (flags.empty()) return;
    std::string all;
    if (const char* given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS"); given && *given) all = given;
    // Joined with single spaces: an existing "--a" plus {"--b"} gives "--a --b".
    for (const auto& flag : flags) all += (all.empty() ? "" : " ") + flag;
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", all.c_str(), 1);
}

void let_page_collect_garbage() { append_chromium_flags({"--js-flags=--expose-gc"}); }

void let_voice_reach_this_machine() { append_chromium_flags({"--allow-loopback-in-peer-connection"}); }

}  // namespace qm::os::linux_shell
