// The window host (SDL2): the emulated monitor in a window titled "zdemo"
// ("zdemo (paused)" while the Pause key holds the machine), with the show's
// logo for its icon, filling the window's largest 4:3 area as --scale says
// (sharp: the largest whole-number enlargement, pixel by pixel, then a
// linear filter to the area's size; integer: whole multiples only, with
// black bars; nearest); full screen at the desktop's resolution with
// --fullscreen or Alt+Enter. The monitor refreshes at 60 Hz while the show
// computes or sleeps; keys go into the BIOS buffer, PrintScreen and Ctrl+F5
// save a picture, Pause holds the machine as the BIOS did (frames, music and
// time stand still until the next key, which ends the pause and is not
// passed on; the window's own keys act meanwhile), closing the window asks
// the show to end. After the show's own end the final screen stays until a
// key, a close or an end signal.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/window/monitor.h"
#include "host/realtime/realtime_host.h"
#include "host/sdl/sdl_library.h"

namespace zdemo {

struct Window_Settings {
    bool fullscreen = false;
    bool vsync = true;                      // present in step with the host's display
    std::filesystem::path screenshot_dir;   // where PrintScreen writes
    Scale_Choice scale = Scale_Choice::Sharp;
};

class Window_Host : public Realtime_Host {
public:
    // Opens the window; nothing, with SDL's reason, when there is no display.
    static std::unique_ptr<Window_Host> Open(Realtime_Settings settings, Window_Settings window, std::string* error);
    ~Window_Host() override;
    Window_Host(const Window_Host&) = delete;
    Window_Host& operator=(const Window_Host&) = delete;

    void Sleep_Until(Pc& pc, Sample_Time t) override;
    void Pump(Pc& pc) override;
    bool Wait_For_Key(Pc& pc) override;
    // The clock counts on from t (a hand-over at --start, a fresh machine of
    // --loop): the next refresh is the one at t, shown at once.
    bool Restart_At(Sample_Time t) override;
    // Keeps the final screen until a key that gives a keystroke (a
    // scripted one too, or one still in the buffer), a close or an end
    // signal; the host's own keys (Alt+Enter, PrintScreen, Ctrl+F5) act
    // meanwhile, and --length no longer applies.
    void Hold_Final_Screen(Pc& pc) override;

    // Shows the monitor as it is now, unless the screen shows that already.
    void Present(Pc& pc);
    // Takes one event as if SDL had delivered it.
    void Handle_Event(Pc& pc, const SDL_Event& event);

    SDL_Window* Window() const { return window_; }
    SDL_Renderer* Renderer() const { return renderer_; }
    bool Fullscreen() const;
    void Set_Fullscreen(bool on);
    // The Pause key holds the machine until the next key (see Pump).
    bool Paused() const { return paused_; }
    std::int64_t Presents() const { return presents_; }
    std::int64_t Refreshes() const { return refreshes_; }

private:
    Window_Host(Realtime_Settings settings, Window_Settings window);
    bool Create(std::string* error);
    void Wait_Window_Events(Clock::time_point wake);
    void Save_Screenshot_Now(Pc& pc);
    void Hold_While_Paused(Pc& pc);
    // Holds or releases the machine for the Pause key; the title says so.
    void Set_Paused(bool on);
    // Alt+Enter, PrintScreen and Ctrl+F5: true when the key was one of them.
    bool Take_Host_Key(Pc& pc, const SDL_KeyboardEvent& event);
    // Draws the picture's texture into r of the window as the scaling says.
    void Draw_Picture(SDL_Texture* texture, const SDL_Rect& source, const Screen_Rect& r);
    // The render target of the sharp scaling's first step, of that size;
    // nullptr where the renderer has no render targets.
    SDL_Texture* Sharp_Texture(Screen_Size size);

    Window_Settings settings_;
    const Sdl_Functions* sdl_ = nullptr;
    bool video_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* graphics_texture_ = nullptr;  // 320x240
    SDL_Texture* text_texture_ = nullptr;      // 640x400
    SDL_Texture* sharp_texture_ = nullptr;     // the whole-number enlargement, sharp_size_
    Screen_Size sharp_size_;
    std::unique_ptr<Monitor_Picture> picture_ = std::make_unique<Monitor_Picture>();
    std::unique_ptr<Monitor_Picture> shown_ = std::make_unique<Monitor_Picture>();  // on the screen now
    std::int64_t next_refresh_ = 0;
    bool redraw_ = true;
    bool paused_ = false;
    std::int64_t presents_ = 0;
    std::int64_t refreshes_ = 0;
};

}  // namespace zdemo
