/*
 * Speaks to an X server over one Xlib connection that the constructor opens, the destructor closes
 * and the methods share; without it they return an empty result or do nothing. Find_Window polls
 * for a window id, which the caller passes to the other methods. Those that resize, close or press
 * end with XSync, so the server has handled the requests on return, though the program that owns
 * the window may not have reacted yet.
 */
#include "support/x11_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

namespace zdemo::testing {

namespace {

Display* As_Display(void* d) { return static_cast<Display*>(d); }

// Xlib reports a vanished window through its error handler, which by
// default ends the process; here a failed request only fails.
int Ignore_Error(Display*, XErrorEvent*) { return 0; }

}  // namespace

X11_Client::X11_Client(const std::string& display) {
    XSetErrorHandler(Ignore_Error);
    display_ = XOpenDisplay(display.c_str());
}

X11_Client::~X11_Client() {
    if (display_) XCloseDisplay(As_Display(display_));
}

std::string X11_Client::Title(unsigned long window) {
    if (!display_) return {};
    char* name = nullptr;
    std::string title;
    // Xlib allocates the name, so it is copied before XFree; a window without one leaves the
    // pointer null.
    if (XFetchName(As_Display(display_), window, &name) && name) title = name;
    if (name) XFree(name);
    return title;
}

unsigned long X11_Client::Find_Window(const std::string& title, std::chrono::milliseconds limit) {
    if (!display_) return 0;
    Display* d = As_Display(display_);
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        Window root_back = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        unsigned long found = 0;
        // Only direct children of the root are listed, so a window that a window manager has put
        // inside a frame is not found.
        if (XQueryTree(d, DefaultRootWindow(d), &root_back, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i) {
                XWindowAttributes a{};
                if (Title(children[i]).starts_with(title) && XGetWindowAttributes(d, children[i], &a) &&
                    a.map_state == IsViewable)
                    found = children[i];
            }
            if (children) XFree(children);
        }
        if (found) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return 0;
}

std::optional<std::pair<int, int>> X11_Client::Size(unsigned long window) {
    if (!display_) return std::nullopt;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(As_Display(display_), window, &a)) return std::nullopt;
    return std::make_pair(a.width, a.height);
}

std::optional<X11_Client::Image> X11_Client::Grab(unsigned long window) {
    const auto size = Size(window);
    if (!size) return std::nullopt;
    // The server refuses the whole request, giving null here, unless the window is viewable and
    // the rectangle lies on the screen.
    XImage* x = XGetImage(As_Display(display_), window, 0, 0, static_cast<unsigned>(size->first),
                          static_cast<unsigned>(size->second), AllPlanes, ZPixmap);
    if (!x) return std::nullopt;
    Image image;
    image.width = size->first;
    image.height = size->second;
    image.pixels.reserve(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    // Row by row, the order Image::At indexes; the mask drops what lies above 24 bits, so
    // 0xFF102030 becomes 0x102030.
    for (int y = 0; y < image.height; ++y)
        for (int x0 = 0; x0 < image.width; ++x0)
            image.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(x, x0, y) & 0xFFFFFF));
    XDestroyImage(x);
    return image;
}

std::vector<unsigned long> X11_Client::Cardinals(unsigned long window, const std::string& property) {
    std::vector<unsigned long> items;
    if (!display_) return items;
    Display* d = As_Display(display_);
    // True looks the atom up without creating it; None means no window can have the property.
    const Atom atom = XInternAtom(d, property.c_str(), True);
    if (atom == None) return items;
    long offset = 0;
    for (;;) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Offset and length count 32-bit units: 70000 items come as 65536 with 17856 bytes left,
        // then as 4464 from offset 65536 with none left.
        if (XGetWindowProperty(d, window, atom, offset, 1 << 16, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) != Success)
            break;
        // Xlib hands 32-bit items as longs, sign-extended.
        if (type == XA_CARDINAL && format == 32 && data) {
            // Where long has 64 bits, 0xFF000000 arrives as 0xFFFFFFFFFF000000 and the mask
            // restores it.
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i) items.push_back(values[i] & 0xFFFFFFFFul);
        }
        if (data) XFree(data);
        // A property of another type reports no items but bytes left over, so testing after alone
        // would loop forever.
        if (after == 0 || count == 0) break;
        offset += static_cast<long>(count);
    }
    return items;
}

void X11_Client::Resize(unsigned long window, int width, int height) {
    if (!display_) return;
    XResizeWindow(As_Display(display_), window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(As_Display(display_), False);
}

void X11_Client::Close(unsigned long window) {
    if (!display_) return;
    Display* d = As_Display(display_);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // An empty mask sends the event to the client that created the window, whichever events it
    // selected.
    XSendEvent(d, window, False, NoEventMask, &e);
    XSync(d, False);
}

void X11_Client::Press(unsigned long window, const std::string& keysym, bool control) {
    if (!display_) return;
    Display* d = As_Display(display_);
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    XSync(d, False);
    auto send = [&](const char* name, int type, unsigned int state) {
        XKeyEvent e{};
        e.type = type;
        e.display = d;
        e.window = window;
        e.root = DefaultRootWindow(d);
        e.subwindow = None;
        e.time = CurrentTime;
        e.same_screen = True;
        e.state = state;
        // Key events carry a keycode, so the name goes through the server's current keyboard
        // mapping.
        e.keycode = XKeysymToKeycode(d, XStringToKeysym(name));
        XSendEvent(d, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
    };
    const unsigned int held = control ? ControlMask : 0;
    // The state of a key event tells the modifiers held just before it: with control, Control_L
    // goes down with 0 and the other three events carry ControlMask.
    if (control) send("Control_L", KeyPress, 0);
    send(keysym.c_str(), KeyPress, held);
    send(keysym.c_str(), KeyRelease, held);
    if (control) send("Control_L", KeyRelease, ControlMask);
    XSync(d, False);
}

}  // namespace zdemo::testing
