#pragma once
// The sound system over PulseAudio: playback streams (sink inputs) are the audio sessions, and a
// loopback capture is one monitor stream per captured sink input.
#include <memory>

#include "os/audio_backend.h"

namespace qm::os {

std::unique_ptr<AudioBackend> make_pulse_audio_backend();

namespace pulse {
// The loopback capture alone, for the backend (pulse_loopback.cpp).
Result<std::unique_ptr<LoopbackStream>> open_pulse_loopback(AudioBackend::StreamFilter wanted);
}  // namespace pulse

}  // namespace qm::os
