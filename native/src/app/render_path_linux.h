#pragma once
// Picks the software paths of Qt Quick and Chromium when the GL driver is a software one.
#include <string>

namespace qm::app {

// Before QApplication and the web engine exist, while the program has one thread: probes the GL
// driver and sets the environment both read. Answers the log line that says which path it took.
std::string choose_render_path();

}  // namespace qm::app
