#pragma once
// The page interface script and the web channel object name it talks to.
#include <QString>

namespace qm::os::linux_shell {

inline constexpr char bridge_object_name[] = "qmBridge";

// The source of window.qmShell; it expects QWebChannel in scope.
extern const char* const page_interface_script;

// Qt's web channel client and the page interface in one function scope, so the page's globals gain
// only window.qmShell. Empty when the channel client is missing from Qt's resources.
QString injected_page_script();

}  // namespace qm::os::linux_shell
