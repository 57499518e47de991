#pragma once
// One connected relay: its line is read (at most 4096 bytes, at most 2 s), checked, optionally
// given a project name, and emitted as the `agent` event. Nothing is ever written back.
#include <sys/types.h>

#include "lib/app.h"

namespace qm {

// Takes ownership of `fd` (a connected, non-blocking, close-on-exec socket). Clients of any other
// user than `owner` are dropped unread.
void handle_agent_connection(App& app, int fd, bool project, uid_t owner);

}  // namespace qm
