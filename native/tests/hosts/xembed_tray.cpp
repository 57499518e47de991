// A bare system tray for the whole-program tests under Xvfb: it owns the screen's tray selection,
// docks the icons that ask (XEmbed), and prints "docked X Y" with the root coordinates of each
// docked icon's centre, so a test can click the program's tray icon with xdotool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

namespace {

// Each docked icon takes a 24-pixel square; slot n starts at x = n * 24 in the tray.
constexpr int icon_size = 24;
// Opcode values from the system tray and XEmbed specifications.
constexpr long request_dock = 0;
constexpr long xembed_embedded_notify = 0;

// The message is about `about` but delivered to `to` with `mask`; data.l[0] carries CurrentTime
// and l1 to l3 fill the next three slots.
void send_client_message(Display* display, Window to, long mask, Window about, const char* type, long l1, long l2,
                         long l3) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = about;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    XSendEvent(display, to, False, mask, &event);
}

void dock(Display* display, Window tray, Window icon, int slot) {
    XReparentWindow(display, icon, tray, slot * icon_size, 0);
    XResizeWindow(display, icon, icon_size, icon_size);
    send_client_message(display, icon, NoEventMask, icon, "_XEMBED", xembed_embedded_notify, long(tray), 0);
    XMapRaised(display, icon);
    // Flushes the reparent and resize to the server before asking for the icon's root coordinates.
    XSync(display, False);
    int x = 0;
    int y = 0;
    Window child = 0;
    // Translates the slot's centre: for slot 2 that is (60, 12) in the tray, which prints as
    // docked 160 112 while the tray stays at 100,100.
    XTranslateCoordinates(display, tray, DefaultRootWindow(display), slot * icon_size + icon_size / 2, icon_size / 2,
                          &x, &y, &child);
    std::printf("docked %d %d\n", x, y);
    std::fflush(stdout);
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xembed_tray: no display\n");
        return 1;
    }
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    // Eight slots wide, placed at 100,100 on the root.
    Window tray = XCreateSimpleWindow(display, root, 100, 100, icon_size * 8, icon_size, 0, 0, 0);
    XMapRaised(display, tray);
    Atom selection = XInternAtom(display, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
    Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
    long horizontal = 0;
    XChangeProperty(display, tray, XInternAtom(display, "_NET_SYSTEM_TRAY_ORIENTATION", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&horizontal), 1);
    XSetSelectionOwner(display, selection, tray, CurrentTime);
    // Ownership can fail to take, so it is read back before anything is announced.
    if (XGetSelectionOwner(display, selection) != tray) {
        std::fprintf(stderr, "xembed_tray: another tray owns the selection\n");
        return 1;
    }
    // The MANAGER broadcast on the root tells icons already waiting that a tray now exists.
    send_client_message(display, root, StructureNotifyMask, root, "MANAGER", long(selection), long(tray), 0);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);
    int slots = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        // Only dock requests are handled; data.l[2] names the icon window, and slots are handed
        // out in request order.
        if (event.type == ClientMessage && event.xclient.message_type == opcode &&
            event.xclient.data.l[1] == request_dock)
            dock(display, tray, Window(event.xclient.data.l[2]), slots++);
    }
}
