#pragma once
// The program as assistive technology sees it at the top: its windows, each once.

namespace qm::app {

// Qt lists every top-level window of the application as its child. The web view draws through a
// Qt Quick widget whose hidden render window is such a top-level window and names the widget, a
// child of the main window, as its accessible root: the page then appeared twice, once under the
// main window and once beside it. Installed before the application's accessible object is first
// asked for, this leaves out top-level entries that are widgets inside another window.
void install_accessible_application();

}  // namespace qm::app
