#pragma once
// Known tones for the sound tests: a WAV file a child process plays, a tone this process plays
// itself, and the measure of how much of a frequency a capture holds.
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "os/linux/pulse_connection.h"

extern char** environ;

namespace qm::test {

// 48 kHz stereo 16-bit PCM.
inline void write_tone_wav(const std::filesystem::path& path, double frequency, double seconds) {
    const std::uint32_t rate = 48000, frames = std::uint32_t(rate * seconds), bytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4), u32(36 + bytes), out.write("WAVEfmt ", 8), u32(16), u16(1), u16(2), u32(rate), u32(rate * 4),
        u16(4), u16(16), out.write("data", 4), u32(bytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        auto s = std::int16_t(12000 * std::sin(2 * std::numbers::pi * frequency * i / rate));
        u16(std::uint16_t(s)), u16(std::uint16_t(s));
    }
}

// A player outside this process's tree, as another application would be: a shell in a session
// of its own, orphaned at once, that plays `wav` from a child of its own. Killed with its process
// group when it goes out of scope.
class DetachedPlayer {
public:
    explicit DetachedPlayer(const std::filesystem::path& wav) {
        auto pid_file = wav.parent_path() / ("player-" + std::to_string(++s_count) + ".pid");
        std::string script = "setsid sh -c 'paplay \"$0\"; true' \"$1\" </dev/null >/dev/null 2>&1 & echo $! > \"$2\"";
        std::vector<std::string> argv{"sh", "-c", script, "sh", wav.string(), pid_file.string()};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t launcher = 0;
        if (posix_spawnp(&launcher, "sh", nullptr, nullptr, args.data(), environ) != 0) return;
        ::waitpid(launcher, nullptr, 0);
        std::ifstream(pid_file) >> m_pid;
    }
    ~DetachedPlayer() { end(); }
    // The shell; the sound comes from its child.
    pid_t pid() const { return m_pid; }
    void end() {
        if (m_pid <= 0) return;
        ::kill(-m_pid, SIGKILL);
        m_pid = 0;
    }

private:
    static inline int s_count = 0;
    pid_t m_pid = 0;
};

// A sine tone played by this very process over its own sound-server connection.
class OwnTone {
public:
    explicit OwnTone(double frequency) : m_frequency(frequency) {
        auto connection = os::pulse::PulseConnection::open("qm test tone");
        if (!connection) return;
        m_connection = std::move(*connection);
        auto lock = m_connection->lock();
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
        m_stream = pa_stream_new(m_connection->context(), "test tone", &spec, nullptr);
        pa_stream_set_write_callback(m_stream, &OwnTone::write, this);
        pa_stream_connect_playback(m_stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr);
    }
    ~OwnTone() {
        if (!m_connection) return;
        {
            auto lock = m_connection->lock();
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        m_connection.reset();
    }
    bool playing() const { return m_connection != nullptr; }

private:
    static void write(pa_stream* stream, std::size_t bytes, void* raw) {
        auto* self = static_cast<OwnTone*>(raw);
        std::vector<float> samples(bytes / sizeof(float));
        for (std::size_t i = 0; i + 1 < samples.size(); i += 2, ++self->m_frame)
            samples[i] = samples[i + 1] =
                float(0.4 * std::sin(2 * std::numbers::pi * self->m_frequency * double(self->m_frame) / 48000.0));
        pa_stream_write(stream, samples.data(), samples.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    }

    double m_frequency;
    std::uint64_t m_frame = 0;
    std::unique_ptr<os::pulse::PulseConnection> m_connection;
    pa_stream* m_stream = nullptr;
};

// Amplitude of `frequency` in the left channel of interleaved stereo samples (Goertzel): about
// the sine's amplitude when it is there, near 0 when not.
inline double tone_amplitude(const std::vector<float>& stereo, double frequency) {
    const std::size_t n = stereo.size() / 2;
    const double w = 2 * std::numbers::pi * frequency / 48000.0, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double s = stereo[2 * i] + c * s1 - s2;
        s2 = s1, s1 = s;
    }
    double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(n);
}

}  // namespace qm::test
