#pragma once
// An unbounded channel from one sending end to one receiving end. Sending never waits for the
// receiver; destroying the sending end closes the channel, which the receiver sees once it has
// taken everything that was sent before.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace qm {

template <class T>
class Channel {
    struct Shared {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<T> queue;
        bool closed = false;
    };

public:
    class Sender {
    public:
        explicit Sender(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&& other) noexcept {
            close();
            m_shared = std::move(other.m_shared);
            return *this;
        }
        ~Sender() { close(); }

        // False when the receiving end is gone; the value is dropped then.
        bool send(T value) {
            if (!m_shared) return false;
            {
                std::lock_guard lock(m_shared->mutex);
                if (m_shared.use_count() == 1) return false;
                m_shared->queue.push_back(std::move(value));
            }
            m_shared->ready.notify_one();
            return true;
        }

        void close() {
            if (!m_shared) return;
            {
                std::lock_guard lock(m_shared->mutex);
                m_shared->closed = true;
            }
            m_shared->ready.notify_all();
            m_shared.reset();
        }

    private:
        std::shared_ptr<Shared> m_shared;
    };

    enum class Status { value, timeout, closed };

    class Receiver {
    public:
        explicit Receiver(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

        // Waits for the next value; nullopt once the channel is closed and empty.
        std::optional<T> receive() {
            std::unique_lock lock(m_shared->mutex);
            m_shared->ready.wait(lock, [&] { return !m_shared->queue.empty() || m_shared->closed; });
            return take(lock);
        }

        // As `receive`, but gives up at the deadline.
        template <class Clock, class Duration>
        Status receive_until(std::chrono::time_point<Clock, Duration> deadline, std::optional<T>& out) {
            std::unique_lock lock(m_shared->mutex);
            bool woke = m_shared->ready.wait_until(lock, deadline,
                                                   [&] { return !m_shared->queue.empty() || m_shared->closed; });
            if (!woke) return Status::timeout;
            out = take(lock);
            return out ? Status::value : Status::closed;
        }

    private:
        std::optional<T> take(std::unique_lock<std::mutex>&) {
            if (m_shared->queue.empty()) return std::nullopt;
            T value = std::move(m_shared->queue.front());
            m_shared->queue.pop_front();
            return value;
        }

        std::shared_ptr<Shared> m_shared;
    };

    static std::pair<Sender, Receiver> make() {
        auto shared = std::make_shared<Shared>();
        return {Sender(shared), Receiver(shared)};
    }
};

}  // namespace qm
