#pragma once
// Picks the software paths of Qt Quick and Chromium when the GL driver is a software one.
#include <string>

class QWebEnginePage;

namespace qm::app {

// Before QApplication and the web engine exist, while the program has one thread: probes the GL
// driver and sets the environment both read. Answers the log line that says which path it took.
std::string choose_render_path();

// The page paints the whole window itself, so the engine gets no base colour under it: with one, it
// takes the page's root layer as opaque, and in software it copies opaque layers several times
// slower than it blends the others (every scrolled frame redraws the timeline's area of that
// layer). Until the page paints, the window's own background shows.
void leave_page_base_clear(QWebEnginePage& page);

}  // namespace qm::app
