/*
 * Wraps pthread creation. spawn puts the name and body on the heap and hands them to a trampoline,
 * which takes ownership, names the thread and runs the body; the NativeThread records that a join
 * is owed. Move assignment and the destructor join any running thread first, so a started thread
 * is joined before its handle is dropped.
 */
#include "input/hook/native_thread.h"

#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <string>

namespace qm {

namespace {

struct Start {
    std::string name;
    std::function<void()> body;
};

void* trampoline(void* raw) {
    // Owning the Start here frees it when the thread ends, whether the body returns or throws.
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    set_current_thread_name(start->name);
    try {
        start->body();
    } catch (...) {
        // Ended abnormally: joined like any other thread, its failure discarded.
    }
    return nullptr;
}

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

}  // namespace

NativeThread& NativeThread::operator=(NativeThread&& other) noexcept {
    if (this != &other) {
        join();
        m_thread = other.m_thread;
        // The source gives up its thread, so its destructor will not join the thread this object
        // now owns.
        m_running = std::exchange(other.m_running, false);
    }
    return *this;
}

void NativeThread::join() {
    if (!m_running) return;
    pthread_join(m_thread, nullptr);
    m_running = false;
}

Result<NativeThread> NativeThread::spawn(std::string_view name, std::size_t stack_size, std::function<void()> body) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return fail(os_error_text(rc));
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    auto start = std::make_unique<Start>(Start{std::string(name), std::move(body)});
    NativeThread thread;
    // If setting the stack size failed, no thread is created and that code becomes the error.
    if (rc == 0) rc = pthread_create(&thread.m_thread, &attr, trampoline, start.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return fail(os_error_text(rc));
    // Ownership passes to the new thread only after a successful create; on failure the unique_ptr
    // frees the Start.
    start.release();
    thread.m_running = true;
    return thread;
}

Result<NativeThread> spawn_input_thread(std::string_view name, std::function<void()> body) {
    return NativeThread::spawn(name, 2 * 1024 * 1024, std::move(body));
}

void set_current_thread_name(std::string_view name) {
    std::string cut(name.substr(0, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace qm
