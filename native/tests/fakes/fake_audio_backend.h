/*
 * Tests set sessions and open_error, then push sample pieces or a drain error. Each Stream opened
 * shares one Shared block with the backend, so a push wakes a capture's wait, and the backend's
 * counters follow each stream's lifetime. All access to Shared goes through its one mutex, so the
 * test thread can push or break a capture while a capture thread drains.
 */
#pragma once
// A sound system in memory: a fixed session list, and loopback captures that deliver what the
// test pushes, or fail when told to.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "os/audio_backend.h"

namespace qm::test {

class FakeAudioBackend : public os::AudioBackend {
public:
    // stream names the source stream handed to the sink. samples holds left and right values in
    // turn, so a piece has half as many frames as values.
    struct Piece {
        std::uint32_t stream = 0;
        std::vector<float> samples;  // interleaved stereo
    };

    // Returned as is on every list_sessions call, including an error when a test assigns one; the
    // bool argument is ignored.
    Result<std::vector<os::AudioSession>> sessions = std::vector<os::AudioSession>{};
    // When set, opening a capture fails with this text.
    std::optional<std::string> open_error;

    Result<std::vector<os::AudioSession>> list_sessions(bool) override { return sessions; }

    // A failed open leaves filter and opened unchanged, so wanted and opened keep describing the
    // last successful capture.
    Result<std::unique_ptr<os::LoopbackStream>> open_loopback(StreamFilter wanted) override {
        std::lock_guard lock(m_shared->mutex);
        if (open_error) return fail(*open_error);
        m_shared->filter = std::move(wanted);
        ++m_shared->opened;
        return std::make_unique<Stream>(m_shared);
    }

    void push(Piece piece) {
        std::lock_guard lock(m_shared->mutex);
        m_shared->pieces.push_back(std::move(piece));
        m_shared->changed.notify_all();
    }
    // The running capture's next drain fails with `text`.
    void break_capture(std::string text) {
        std::lock_guard lock(m_shared->mutex);
        m_shared->drain_error = std::move(text);
        m_shared->changed.notify_all();
    }
    // Whether the last capture opened takes streams of `pid`.
    bool wanted(std::uint32_t pid) {
        std::lock_guard lock(m_shared->mutex);
        // A capture opened with an empty filter wants no pid.
        return m_shared->filter && m_shared->filter(pid);
    }
    int opened() const {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->opened;
    }
    int open_streams() const {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->live;
    }

private:
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::deque<Piece> pieces;
        std::optional<std::string> drain_error;
        StreamFilter filter;
        int opened = 0;
        int live = 0;
    };

    class Stream : public os::LoopbackStream {
    public:
        // live counts the streams alive now. The constructor runs under open_loopback's lock, and
        // the destructor takes the lock itself.
        explicit Stream(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) { ++m_shared->live; }
        ~Stream() override {
            std::lock_guard lock(m_shared->mutex);
            --m_shared->live;
        }
        bool wait(std::chrono::milliseconds timeout) override {
            std::unique_lock lock(m_shared->mutex);
            // True once a piece or a drain error is waiting, false when the timeout passes with
            // neither.
            return m_shared->changed.wait_for(lock, timeout,
                                              [&] { return !m_shared->pieces.empty() || m_shared->drain_error; });
        }
        Status drain(const Sink& sink) override {
            std::unique_lock lock(m_shared->mutex);
            // The error is reported once and then cleared, so the next drain succeeds; pieces
            // pushed before it stay queued.
            if (m_shared->drain_error) return fail(*std::exchange(m_shared->drain_error, std::nullopt));
            while (!m_shared->pieces.empty()) {
                Piece piece = std::move(m_shared->pieces.front());
                m_shared->pieces.pop_front();
                // A piece of 6 values gives 3 frames. The sink runs while the mutex is held, so a
                // sink that calls push or break_capture would block on the same mutex.
                sink(piece.stream, piece.samples.data(), piece.samples.size() / 2);
            }
            return {};
        }

    private:
        std::shared_ptr<Shared> m_shared;
    };

    // Held by shared_ptr, so each Stream keeps Shared alive for as long as the stream lives.
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

}  // namespace qm::test
