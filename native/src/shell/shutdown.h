#pragma once
// What must end when the event loop has ended, before the window shell takes its parts down.
#include "lib/app.h"

namespace qm {

// Stops the input hook and the stream-audio capture: their threads emit events into the window
// shell's event sink, which goes with the shell's parts. Both have ended on return.
void stop_event_sources(App& app);

}  // namespace qm
