/*
 * Stops the input hook first, then the stream-audio capture.
 */
#include "shell/shutdown.h"

#include "audio/process/audio_commands.h"
#include "input/hook/input_commands.h"

namespace qm {

void stop_event_sources(App& app) {
    stop_input(app);
    stop_stream_audio(app);
}

}  // namespace qm
