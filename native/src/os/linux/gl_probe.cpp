/*
 * Finds the system OpenGL renderer in a forked child process. The child builds a desktop GL
 * context through EGL and writes "+renderer" or "-reason" to a pipe, then exits without running
 * exit handlers. The parent reads that pipe until a deadline, kills the child only when no answer
 * came, and always reaps it. The leading sign of the answer then picks success or failure.
 * has_gpu_device works apart from this and only looks for device nodes.
 */
#include "os/linux/gl_probe.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

namespace qm::os::linux_shell {

namespace {

constexpr unsigned gl_renderer = 0x1F01;  // GL_RENDERER
using GetString = const unsigned char* (*)(unsigned);

// When an X server opens, the X11 platform display is used through the extension entry point if it
// exists; with no X server, EGL's default display is used. The opened Display is left open, and
// the child's exit ends it.
EGLDisplay x11_display() {
    Display* x = XOpenDisplay(nullptr);
    if (!x) return eglGetDisplay(EGL_DEFAULT_DISPLAY);
    auto platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (platform_display) return platform_display(EGL_PLATFORM_X11_KHR, x, nullptr);
    return eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(x));
}

// The child's whole work: a desktop GL context on the X display, current without a surface (or
// on a 1 x 1 pbuffer), and its renderer string. Answers "+renderer" or "-reason".
std::string renderer_or_reason() {
    EGLDisplay display = x11_display();
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return "-eglInitialize failed";
    if (!eglBindAPI(EGL_OPENGL_API)) return "-no desktop OpenGL";
    // One config that is both desktop-GL-renderable and pbuffer-capable, so the pbuffer fallback
    // below can use the same config.
    const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglChooseConfig(display, wanted, &config, 1, &count) || count < 1) return "-no OpenGL config";
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (context == EGL_NO_CONTEXT) return "-eglCreateContext failed";
    // Making the context current with no surface needs driver support; when that fails, a 1 x 1
    // pbuffer is made and bound instead.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        EGLSurface surface = eglCreatePbufferSurface(display, config, size);
        if (surface == EGL_NO_SURFACE || !eglMakeCurrent(display, surface, surface, context))
            return "-eglMakeCurrent failed";
    }
    // glGetString is looked up at run time through EGL, so only EGL needs linking.
    auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
    const unsigned char* name = get_string ? get_string(gl_renderer) : nullptr;
    if (!name) return "-glGetString failed";
    return std::string("+") + reinterpret_cast<const char*>(name);
}

// Writes the whole answer, retrying after EINTR and short writes. Any other write error stops the
// loop, which leaves the parent a partial or empty answer.
[[noreturn]] void run_child(int out) {
    std::string answer = renderer_or_reason();
    std::string_view rest = answer;
    while (!rest.empty()) {
        ssize_t n = ::write(out, rest.data(), rest.size());
        if (n <= 0 && errno != EINTR) break;
        if (n > 0) rest.remove_prefix(std::size_t(n));
    }
    ::_exit(0);  // no exit handlers: they belong to the parent
}

// Reads the child's answer until it closes the pipe or the time is up.
bool read_answer(int in, std::chrono::milliseconds timeout, std::string& answer) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[512];
    // The answer is capped near 4096 bytes; once that is reached, reading stops and what was read
    // counts as answered.
    while (answer.size() < 4096) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{in, POLLIN, 0};
        // Each poll waits only for the time left. For example, with a 2000 ms timeout and 1500 ms
        // already spent, it waits at most 500 ms. No time left counts as a timeout.
        int ready = left.count() > 0 ? ::poll(&fd, 1, int(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file means the child closed its end, so the answer is complete. A read error also
        // ends with whatever was read.
        if (n <= 0) return true;
        answer.append(buffer, std::size_t(n));
    }
    return true;
}

}  // namespace

Result<std::string> probe_gl_renderer(std::chrono::milliseconds timeout) {
    int fds[2];
    // O_CLOEXEC keeps both ends out of any program this process later execs.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail("no pipe for the GL probe");
    pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return fail("the GL probe could not start");
    }
    if (child == 0) {
        ::close(fds[0]);
        run_child(fds[1]);
    }
    ::close(fds[1]);
    std::string answer;
    bool answered = read_answer(fds[0], timeout, answer);
    ::close(fds[0]);
    // A silent child is killed before waitpid, so the wait cannot hang. Reaping on every path
    // leaves no zombie.
    if (!answered) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!answered) return fail("the GL probe gave no answer in " + std::to_string(timeout.count()) + " ms");
    if (answer.empty()) return fail("the GL probe ended without an answer");
    // "+llvmpipe" gives "llvmpipe"; "-no OpenGL config" gives the failure "no OpenGL config".
    if (answer[0] == '+') return answer.substr(1);
    return fail(answer.substr(1));
}

bool has_gpu_device() {
    // The error_code overloads throw nothing: if /dev/dri is missing, the iterator is simply
    // empty.
    std::error_code error;
    if (std::filesystem::exists("/dev/nvidia0", error)) return true;
    for (const auto& node : std::filesystem::directory_iterator("/dev/dri", error))
        if (node.path().filename().native().starts_with("renderD")) return true;
    return false;
}

}  // namespace qm::os::linux_shell
