// A client of an X server for the tests of the real window: finds the
// program's window by its title and reads what the server holds of it (its
// pixels, its title, its icon property), resizes it and sends it keys, as a
// window manager and a keyboard would.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zdemo::testing {

class X11_Client {
public:
    // Connects to `display` (":N"); Connected() is false when it cannot.
    explicit X11_Client(const std::string& display);
    ~X11_Client();
    X11_Client(const X11_Client&) = delete;
    X11_Client& operator=(const X11_Client&) = delete;
    bool Connected() const { return display_ != nullptr; }

    // The first top-level window whose title (WM_NAME) begins with `title`,
    // looked for until the limit; 0 when none came.
    unsigned long Find_Window(const std::string& title, std::chrono::milliseconds limit);
    // Its title (WM_NAME); empty when it has none or is gone.
    std::string Title(unsigned long window);
    // Its size, or nothing when it is gone.
    std::optional<std::pair<int, int>> Size(unsigned long window);

    // Its pixels as the server holds them, 0xRRGGBB row after row.
    struct Image {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;
        std::uint32_t At(int x, int y) const {
            return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
        }
    };
    std::optional<Image> Grab(unsigned long window);

    // A property of 32-bit items (CARDINAL), as _NET_WM_ICON is, each as
    // the server holds it; empty when the window has none.
    std::vector<unsigned long> Cardinals(unsigned long window, const std::string& property);

    // Asks the server for a new size, as a user dragging the border would.
    void Resize(unsigned long window, int width, int height);
    // Asks the window to close, as a click on its close button does
    // (WM_DELETE_WINDOW).
    void Close(unsigned long window);
    // Gives the window the keyboard focus and presses and releases the key
    // of `keysym` (an X keysym name, "Pause", "F5", "Print"), with Control
    // held when `control` is set.
    void Press(unsigned long window, const std::string& keysym, bool control = false);

private:
    void* display_ = nullptr;  // Display*, kept out of the header with Xlib's macros
};

}  // namespace zdemo::testing
