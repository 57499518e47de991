#pragma once
#include "lib/command_table.h"

namespace qm {

// stream_audio_start, stream_audio_stop, capture_window_info and audio_sessions.
void register_audio_commands(CommandTable& table);

// Stops the running capture, if any, as stream_audio_stop does (no stream-audio-ended); its thread
// has ended on return.
void stop_stream_audio(App& app);

}  // namespace qm
