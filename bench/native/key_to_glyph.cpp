// Key press to glyph on screen, as a user sees it: presses keys through the X server's test
// extension (as a keyboard would reach the focused window) and reads the screen in a rectangle until
// its pixels change. The rectangle must show the focused text field, unobscured.
//   bench_key_to_glyph X Y WIDTH HEIGHT KEYS [GAP_MS]
// KEYS are typed one by one (letters, digits and spaces), GAP_MS (default 150) apart; prints one
// line per key: the milliseconds from the press to the first changed read, or "none" when nothing
// changed within two seconds.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// libXtst has no development files on the machine; its one call is looked up at run time.
using FakeKeyEvent = int (*)(Display*, unsigned int, int, unsigned long);

std::vector<char> read_rect(Display* display, int x, int y, int w, int h) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<char> pixels(image->data, image->data + std::size_t(image->bytes_per_line) * std::size_t(h));
    XDestroyImage(image);
    return pixels;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT KEYS [GAP_MS]\n", argv[0]);
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    const std::string keys = argv[5];
    const auto gap = std::chrono::milliseconds(argc > 6 ? std::atoi(argv[6]) : 150);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    auto fake_key = xtst ? reinterpret_cast<FakeKeyEvent>(dlsym(xtst, "XTestFakeKeyEvent")) : nullptr;
    if (!fake_key) {
        std::fprintf(stderr, "no XTEST client library\n");
        return 1;
    }
    for (char key : keys) {
        std::string name = key == ' ' ? "space" : std::string(1, key);
        KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
        auto before = read_rect(display, x, y, w, h);
        if (before.empty()) {
            std::fprintf(stderr, "cannot read the screen at %d,%d %dx%d\n", x, y, w, h);
            return 1;
        }
        const auto pressed = Clock::now();
        fake_key(display, code, True, CurrentTime);
        XFlush(display);
        bool changed = false;
        // Reads of a small rectangle take well under a millisecond; a short pause between them keeps
        // this process from taking a core from the engines it measures.
        while (Clock::now() - pressed < std::chrono::seconds(2)) {
            if (read_rect(display, x, y, w, h) != before) {
                changed = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        const auto seen = Clock::now();
        fake_key(display, code, False, CurrentTime);
        XFlush(display);
        if (changed)
            std::printf("%.2f\n", std::chrono::duration<double, std::milli>(seen - pressed).count());
        else
            std::printf("none\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(gap);
    }
    XCloseDisplay(display);
    return 0;
}
