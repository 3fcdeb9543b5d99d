#include "host/window/window_host.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/realtime/keys.h"
#include "host/window/screenshot.h"
#include "host/window/window_icon.h"
#include "host/run/signals.h"
#include "host/run/terminal.h"

namespace zdemo {

namespace {

// Video drivers that draw nowhere (evdev only reads the console's input
// devices): a display only when asked for by name (the tests do).
bool Draws_Nowhere(std::string_view driver) {
    return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

// Wayland's client library finds its server in XDG_RUNTIME_DIR unless
// WAYLAND_DISPLAY is a whole path; without either it cannot connect, and
// trying only prints an error of its own on standard error.
bool Wayland_Reachable() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    return (runtime && *runtime) || (display && display[0] == '/');
}

// SDL's video with a driver that can show a window: the one SDL_VIDEODRIVER
// names, else the first of SDL's own order that starts, passing over those
// that draw nowhere and a Wayland that cannot be reached.
bool Init_Video(const Sdl_Functions& sdl, std::string* error) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked && *asked) {
        if (sdl.InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        if (error) *error = sdl.GetError();
        return false;
    }
    for (int i = 0; i < sdl.GetNumVideoDrivers(); ++i) {
        const char* name = sdl.GetVideoDriver(i);
        if (!name || Draws_Nowhere(name)) continue;
        if (std::string_view(name) == "wayland" && !Wayland_Reachable()) continue;
        ::setenv("SDL_VIDEODRIVER", name, 1);
        const bool started = sdl.InitSubSystem(SDL_INIT_VIDEO) == 0;
        ::unsetenv("SDL_VIDEODRIVER");
        if (started) return true;
    }
    if (error) *error = "no video device";
    return false;
}
constexpr int Largest_Initial_Scale = 3;
constexpr const char* Title = "zdemo";
constexpr const char* Paused_Title = "zdemo (paused)";
}  // namespace

Window_Host::Window_Host(Realtime_Settings settings, Window_Settings window)
    : Realtime_Host(std::move(settings)), settings_(std::move(window)) {}

std::unique_ptr<Window_Host> Window_Host::Open(Realtime_Settings settings, Window_Settings window,
                                               std::string* error) {
    std::unique_ptr<Window_Host> host(new Window_Host(std::move(settings), std::move(window)));
    if (!host->Create(error)) return nullptr;
    return host;
}

bool Window_Host::Create(std::string* error) {
    sdl_ = Sdl(error);
    if (!sdl_) return false;
    sdl_->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!Init_Video(*sdl_, error)) return false;
    video_ = true;

    // The first window is as large a whole multiple of 320x240 as fits
    // comfortably on the desktop, at most three times.
    int scale = Largest_Initial_Scale;
    SDL_Rect usable{};
    if (sdl_->GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
        scale = std::clamp(std::min(usable.w * 9 / 10 / Graphics_Width, usable.h * 9 / 10 / Max_Picture_Height), 1,
                           Largest_Initial_Scale);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = sdl_->CreateWindow(Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Graphics_Width * scale,
                               Max_Picture_Height * scale, flags);
    if (!window_) {
        if (error) *error = sdl_->GetError();
        return false;
    }
    sdl_->SetWindowMinimumSize(window_, Graphics_Width, Max_Picture_Height);
    sdl_->SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    const Uint32 vsync = settings_.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    renderer_ = sdl_->CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | vsync);
    if (!renderer_) renderer_ = sdl_->CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        if (error) *error = sdl_->GetError();
        return false;
    }
    graphics_texture_ = sdl_->CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          Graphics_Width, Max_Picture_Height);
    text_texture_ = sdl_->CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      Text_Pixel_Width, Text_Pixel_Height);
    if (!graphics_texture_ || !text_texture_) {
        if (error) *error = sdl_->GetError();
        return false;
    }
    // The icon once the renderer is there: SDL may have made the window
    // anew for it.
    if (SDL_Surface* icon = sdl_->CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint8_t*>(Window_Icon_Rgba.data()), Window_Icon_Size, Window_Icon_Size, 32,
            Window_Icon_Size * 4, SDL_PIXELFORMAT_RGBA32)) {
        sdl_->SetWindowIcon(window_, icon);
        sdl_->FreeSurface(icon);
    }
    sdl_->SetTextureScaleMode(graphics_texture_, SDL_ScaleModeNearest);
    sdl_->SetTextureScaleMode(text_texture_, SDL_ScaleModeNearest);
    sdl_->ShowCursor(settings_.fullscreen ? SDL_DISABLE : SDL_ENABLE);
    sdl_->StopTextInput();
    return true;
}

Window_Host::~Window_Host() {
    if (!sdl_) return;
    if (sharp_texture_) sdl_->DestroyTexture(sharp_texture_);
    if (text_texture_) sdl_->DestroyTexture(text_texture_);
    if (graphics_texture_) sdl_->DestroyTexture(graphics_texture_);
    if (renderer_) sdl_->DestroyRenderer(renderer_);
    if (window_) sdl_->DestroyWindow(window_);
    if (video_) sdl_->QuitSubSystem(SDL_INIT_VIDEO);
}

bool Window_Host::Fullscreen() const {
    return (sdl_->GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void Window_Host::Set_Fullscreen(bool on) {
    sdl_->SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    sdl_->ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
    redraw_ = true;
}

void Window_Host::Present(Pc& pc) {
    const std::int64_t refresh = Now() / Samples_Per_Refresh;
    Take_Monitor_Picture(pc, Cursor_Lit(refresh), picture_.get());
    const Monitor_Picture& p = *picture_;
    // A refresh that would show the same picture again costs nothing: the
    // screen keeps it (a message waiting for its key changes only with the
    // cursor's blink).
    if (!redraw_ && Same_Picture(p, *shown_)) return;

    // The DAC as screen colours, once per refresh; then one look-up a pixel.
    std::array<Uint32, Dac_Entries> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = 0xFF000000u | Uint32{p.palette[i * 3]} << 16 | Uint32{p.palette[i * 3 + 1]} << 8 |
                     Uint32{p.palette[i * 3 + 2]};
    SDL_Texture* texture = p.kind == Display_Kind::Text ? text_texture_ : graphics_texture_;
    const SDL_Rect source{0, 0, p.width, p.height};
    void* pixels = nullptr;
    int pitch = 0;
    if (sdl_->LockTexture(texture, &source, &pixels, &pitch) == 0) {
        for (int y = 0; y < p.height; ++y) {
            auto* row = reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch);
            const std::uint8_t* in = p.pixels.data() + static_cast<std::size_t>(y * p.width);
            for (int x = 0; x < p.width; ++x) row[x] = colours[in[x]];
        }
        sdl_->UnlockTexture(texture);
    }

    int out_w = 0;
    int out_h = 0;
    sdl_->GetRendererOutputSize(renderer_, &out_w, &out_h);
    Draw_Picture(texture, source, Picture_Rect(settings_.scale, p.kind, out_w, out_h));
    sdl_->RenderPresent(renderer_);
    ++presents_;
    redraw_ = false;
    std::swap(picture_, shown_);
}

SDL_Texture* Window_Host::Sharp_Texture(Screen_Size size) {
    if (sharp_texture_ && sharp_size_ == size) return sharp_texture_;
    if (sharp_texture_) sdl_->DestroyTexture(sharp_texture_);
    sharp_texture_ = nullptr;
    if (sdl_->RenderTargetSupported(renderer_) != SDL_TRUE) return nullptr;
    sharp_texture_ =
        sdl_->CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, size.w, size.h);
    if (!sharp_texture_) return nullptr;
    sdl_->SetTextureScaleMode(sharp_texture_, SDL_ScaleModeLinear);
    sharp_size_ = size;
    return sharp_texture_;
}

void Window_Host::Draw_Picture(SDL_Texture* texture, const SDL_Rect& source, const Screen_Rect& r) {
    const SDL_Rect target{r.x, r.y, r.w, r.h};
    SDL_Texture* drawn = texture;
    SDL_Rect from = source;
    if (settings_.scale == Scale_Choice::Sharp) {
        // Pixel by pixel into the largest whole multiple, then smoothed from
        // there to the area: every stroke as wide as every other, no edge
        // blurred over more than one screen pixel. Where the multiple is the
        // area itself, the first step is all there is.
        const Screen_Size step = Sharp_Step(source.w, source.h, r);
        if (step.w != r.w || step.h != r.h) {
            if (SDL_Texture* between = Sharp_Texture(step)) {
                const SDL_Rect whole{0, 0, step.w, step.h};
                if (sdl_->SetRenderTarget(renderer_, between) == 0) {
                    sdl_->RenderCopy(renderer_, texture, &source, &whole);
                    drawn = between;
                    from = whole;
                }
                sdl_->SetRenderTarget(renderer_, nullptr);
            }
        }
    }
    sdl_->SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl_->RenderClear(renderer_);
    sdl_->RenderCopy(renderer_, drawn, &from, &target);
}

void Window_Host::Save_Screenshot_Now(Pc& pc) {
    const std::int64_t refresh = Now() / Samples_Per_Refresh;
    auto shot = std::make_unique<Monitor_Picture>();
    Take_Monitor_Picture(pc, Cursor_Lit(refresh), shot.get());
    std::string error;
    if (const auto file = Save_Screenshot(settings_.screenshot_dir, *shot, &error))
        Write_Note("zdemo: saved " + file->string());
    else
        Write_Note("zdemo: cannot save the screen: " + error);
}

bool Window_Host::Take_Host_Key(Pc& pc, const SDL_KeyboardEvent& event) {
    const SDL_Keysym& key = event.keysym;
    const bool alt = (key.mod & KMOD_ALT) != 0;
    const bool ctrl = (key.mod & KMOD_CTRL) != 0;
    if (alt && (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER)) {
        if (!event.repeat) Set_Fullscreen(!Fullscreen());
        return true;
    }
    // PrintScreen (the BIOS acts on it itself and puts nothing in the
    // buffer), and Ctrl+F5 for desktops that take PrintScreen for their
    // own screenshots.
    if (key.scancode == SDL_SCANCODE_PRINTSCREEN || (ctrl && key.scancode == SDL_SCANCODE_F5)) {
        if (!event.repeat) Save_Screenshot_Now(pc);
        return true;
    }
    return false;
}

void Window_Host::Set_Paused(bool on) {
    if (on == paused_) return;
    paused_ = on;
    if (on) {
        Hold_Time();
    } else {
        Release_Time();
    }
    sdl_->SetWindowTitle(window_, on ? Paused_Title : Title);
}

void Window_Host::Handle_Event(Pc& pc, const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        pc.end_requested = true;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) pc.end_requested = true;
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            redraw_ = true;
        break;
    case SDL_RENDER_TARGETS_RESET:
        redraw_ = true;
        break;
    case SDL_KEYDOWN: {
        const SDL_Keysym& key = event.key.keysym;
        // The host's own keys act whether the show runs or is paused, and
        // never reach the show.
        if (Take_Host_Key(pc, event.key)) break;
        if (paused_) {
            // The next key that gives a keystroke ends the pause and goes
            // no further, as the BIOS's pause loop took it.
            if (!event.key.repeat && key.scancode != SDL_SCANCODE_PAUSE && Bios_Keystroke(key.scancode, key.mod))
                Set_Paused(false);
            break;
        }
        if (key.scancode == SDL_SCANCODE_PAUSE) {
            if (!event.key.repeat) Set_Paused(true);
            break;
        }
        if (const auto keystroke = Bios_Keystroke(key.scancode, key.mod)) pc.keyboard.Push(*keystroke);
        break;
    }
    default:
        break;
    }
}

void Window_Host::Hold_While_Paused(Pc& pc) {
    // The show's thread stays here: no frame, no music (the card is
    // stopped), no time. The window still answers, and an end asked for
    // ends the pause at once.
    while (paused_) {
        if (End_Signal_Received()) pc.end_requested = true;
        if (pc.end_requested) {
            Set_Paused(false);
            return;
        }
        Flush_Console(pc);
        if (redraw_) Present(pc);
        SDL_Event event;
        if (sdl_->WaitEventTimeout(&event, 100)) {
            Handle_Event(pc, event);
            while (paused_ && sdl_->PollEvent(&event)) Handle_Event(pc, event);
        }
    }
}

void Window_Host::Pump(Pc& pc) {
    SDL_Event event;
    while (sdl_->PollEvent(&event)) {
        Handle_Event(pc, event);
        if (paused_) Hold_While_Paused(pc);
    }
    Take_Common_Events(pc);
    const Sample_Time now = Now();
    if (redraw_ || now >= next_refresh_ * Samples_Per_Refresh) {
        ++refreshes_;
        Present(pc);
        next_refresh_ = Now() / Samples_Per_Refresh + 1;
    }
}

bool Window_Host::Restart_At(Sample_Time t) {
    Set_Paused(false);
    Realtime_Host::Restart_At(t);
    next_refresh_ = t / Samples_Per_Refresh;
    redraw_ = true;
    return true;
}

void Window_Host::Wait_Window_Events(Clock::time_point wake) {
    const auto left = wake - Clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    if (ms >= 1) {
        // Sleeps in SDL's event wait until an event comes or the time is up.
        sdl_->WaitEventTimeout(nullptr, static_cast<int>(ms));
    } else if (left.count() > 0) {
        Sleep_Until_Time(wake);
    }
}

void Window_Host::Sleep_Until(Pc& pc, Sample_Time t) {
    for (;;) {
        Pump(pc);
        // After the pump: a pause in it moved the moment at which t comes.
        const Clock::time_point deadline = Time_Point(t);
        if (pc.end_requested || Clock::now() >= deadline) return;
        Clock::time_point wake = std::min(deadline, Time_Point(next_refresh_ * Samples_Per_Refresh));
        if (const auto key = Next_Scripted_Key()) wake = std::min(wake, Time_Point(*key));
        Wait_Window_Events(wake);
    }
}

void Window_Host::Hold_Final_Screen(Pc& pc) {
    // A key still in the buffer, pressed after the one that answered the
    // show's message, ends the hold at once, as a second key would.
    Drop_Length_Bound();
    redraw_ = true;
    Wait_For_Key(pc);
}

bool Window_Host::Wait_For_Key(Pc& pc) {
    for (;;) {
        Pump(pc);
        if (!pc.keyboard.Empty() || pc.end_requested) return true;
        Clock::time_point wake = Time_Point(next_refresh_ * Samples_Per_Refresh);
        if (const auto key = Next_Scripted_Key()) wake = std::min(wake, Time_Point(*key));
        Wait_Window_Events(wake);
    }
}

}  // namespace zdemo
