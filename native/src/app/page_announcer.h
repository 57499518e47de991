#pragma once
// Hands what the page wants said (its live regions' changes) to the screen reader. The web engine
// marks no live region on the accessibility bus, so the page tells the shell, and the shell asks
// Qt's bridge to announce the text on the web view's behalf.
#include <QString>

#include "lib/json.h"

class QWidget;

namespace qm::app {

// The event the page emits with {"text": ..., "assertive": bool}.
inline constexpr const char* announce_event = "announce";

// Text that is said at all: what the page sent, white space collapsed, at most 1000 characters;
// empty when there is nothing to say or the payload is not an announcement.
struct Announcement {
    QString text;
    bool assertive = false;
};
Announcement announcement_from(const Json& payload);

// Asks assistive technology to say `announcement` for `source` (the web view): as an announcement
// where a reader listens for them, else as a notification of the window. Nothing happens while no
// assistive technology is running.
void announce(QWidget& source, const Announcement& announcement);

}  // namespace qm::app
