#pragma once
// Chromium switches for the web engine, given through QTWEBENGINE_CHROMIUM_FLAGS before the engine
// starts (while the program has one thread).
#include <string>
#include <vector>

namespace qm::os::linux_shell {

// Adds `flags` after those already given.
void append_chromium_flags(const std::vector<std::string>& flags);

// Qt WebEngine offers no call that makes a page collect its garbage; V8's `gc()` lets the page do
// it itself when the memory saver asks it to give memory back. The renderer only ever shows the
// embedded page, so nothing else can call it.
void let_page_collect_garbage();

}  // namespace qm::os::linux_shell
