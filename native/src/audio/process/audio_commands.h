#pragma once
#include "lib/command_table.h"

namespace qm {

// stream_audio_start, stream_audio_stop, capture_window_info and audio_sessions.
void register_audio_commands(CommandTable& table);

}  // namespace qm
