#pragma once
// A named system thread with a chosen stack size. A body that ends by an exception ends its thread
// like any other: the failure is discarded, and whoever waits for the thread's reports sees them
// cut short.
#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string_view>

#include "lib/result.h"

namespace qm {

class NativeThread {
public:
    NativeThread() = default;
    NativeThread(NativeThread&& other) noexcept : m_thread(other.m_thread), m_running(other.m_running) {
        other.m_running = false;
    }
    NativeThread& operator=(NativeThread&& other) noexcept;
    ~NativeThread() { join(); }

    // The error is the system's text, as "Resource temporarily unavailable (os error 11)".
    static Result<NativeThread> spawn(std::string_view name, std::size_t stack_size, std::function<void()> body);

    bool joinable() const { return m_running; }
    void join();

private:
    pthread_t m_thread{};
    bool m_running = false;
};

// Starts a thread for the input hook: the real one, or a test's stand-in.
using ThreadSpawner = std::function<Result<NativeThread>(std::string_view name, std::function<void()> body)>;

// 2 MiB stacks, as both input threads use.
Result<NativeThread> spawn_input_thread(std::string_view name, std::function<void()> body);

// Linux keeps at most 15 bytes of a thread's name; longer names are cut to that here, so
// "qm-input-forward" shows as "qm-input-forwar".
void set_current_thread_name(std::string_view name);

}  // namespace qm
