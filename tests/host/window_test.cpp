// The window host's behaviour with SDL's display-less video driver: keys,
// PrintScreen, Alt+Enter, closing, the picture's place and scale, and the
// 60 Hz refresh while the show sleeps.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

#include "host/window/window_host.h"
#include "support/png_decoder.h"
#include "support/show_fixture.h"

namespace zdemo {
namespace {

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        Realtime_Settings s;
        s.console_fd = -1;
        s.key_times = key_times_;
        Window_Settings w;
        w.vsync = false;
        w.screenshot_dir = shots_.Path();
        w.scale = scale_;
        std::string error;
        host_ = Window_Host::Open(s, w, &error);
        ASSERT_TRUE(host_) << error;
        pc_ = std::make_unique<Pc>();
        pc_->host = host_.get();
    }
    void TearDown() override {
        pc_.reset();
        host_.reset();
        SDL_Quit();
    }
    static SDL_Event Key(SDL_Scancode key, std::uint16_t mod = 0) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = key;
        e.key.keysym.sym = SDL_GetKeyFromScancode(key);
        e.key.keysym.mod = mod;
        return e;
    }
    std::vector<std::uint16_t> Keys() {
        std::vector<std::uint16_t> keys;
        std::uint16_t k = 0;
        while (pc_->keyboard.Pop(&k)) keys.push_back(k);
        return keys;
    }

    // The picture's pixels as the renderer has them, 0xRRGGBB.
    std::vector<Uint32> Screen(int* w, int* h) {
        SDL_GetRendererOutputSize(host_->Renderer(), w, h);
        std::vector<Uint32> pixels(static_cast<std::size_t>(*w) * static_cast<std::size_t>(*h));
        if (SDL_RenderReadPixels(host_->Renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), *w * 4) != 0)
            ADD_FAILURE() << SDL_GetError();
        for (Uint32& p : pixels) p &= 0xFFFFFF;
        return pixels;
    }
    // Mode-X with every pixel of the shown page in colour 1, bright red;
    // pixel (7, 5) in colour 2, green (32 is 0x82 on screen).
    void Red_Page_With_A_Green_Pixel() {
        pc_->vga.Set_Mode(0x13);
        pc_->vga.seq[Seq_Memory_Mode] = 0x06;
        pc_->vga.crtc[Crtc_Vertical_Display_End] = 0xDF;
        pc_->vga.crtc[Crtc_Overflow] = 0x3E;
        for (auto& plane : pc_->vga.planes) std::fill(plane.begin(), plane.begin() + 19200, std::uint8_t{1});
        pc_->vga.planes[3][80 * 5 + 1] = 2;  // pixel (7, 5)
        const std::uint8_t red[3] = {63, 0, 0};
        const std::uint8_t green[3] = {0, 32, 0};
        std::copy(red, red + 3, pc_->vga.dac.begin() + 1 * 3);
        std::copy(green, green + 3, pc_->vga.dac.begin() + 2 * 3);
    }

    Scale_Choice scale_ = Scale_Choice::Integer;
    std::vector<Sample_Time> key_times_;
    testing::Scratch_Dir shots_;
    std::unique_ptr<Window_Host> host_;
    std::unique_ptr<Pc> pc_;
};

TEST_F(Window, TitleAndResizable) {
    EXPECT_STREQ(SDL_GetWindowTitle(host_->Window()), "zdemo");
    EXPECT_TRUE(SDL_GetWindowFlags(host_->Window()) & SDL_WINDOW_RESIZABLE);
    EXPECT_FALSE(host_->Fullscreen());
}

TEST_F(Window, KeysThatGiveAKeystrokeGoIntoTheBuffer) {
    for (const SDL_Event& e : {Key(SDL_SCANCODE_LSHIFT), Key(SDL_SCANCODE_A, KMOD_LSHIFT), Key(SDL_SCANCODE_LCTRL),
                               Key(SDL_SCANCODE_LALT), Key(SDL_SCANCODE_ESCAPE), Key(SDL_SCANCODE_CAPSLOCK)})
        host_->Handle_Event(*pc_, e);
    EXPECT_EQ(Keys(), (std::vector<std::uint16_t>{0x1E41, 0x011B}));
}

TEST_F(Window, KeysArriveThroughSdlsEventQueue) {
    SDL_Event e = Key(SDL_SCANCODE_SPACE);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    EXPECT_TRUE(pc_->Key_Waiting());
    EXPECT_EQ(Keys(), (std::vector<std::uint16_t>{0x3920}));
}

TEST_F(Window, AltEnterTogglesFullScreenAndIsNotPassedOn) {
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_RETURN, KMOD_LALT));
    EXPECT_TRUE(host_->Fullscreen());
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_RETURN, KMOD_RALT));
    EXPECT_FALSE(host_->Fullscreen());
    EXPECT_TRUE(Keys().empty());
    // Enter alone is a key.
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_RETURN));
    EXPECT_EQ(Keys(), (std::vector<std::uint16_t>{0x1C0D}));
}

TEST_F(Window, PrintScreenSavesTheShownPageAndIsNotPassedOn) {
    pc_->vga.Set_Mode(0x13);
    pc_->vga.seq[Seq_Memory_Mode] = 0x06;  // unchained
    pc_->vga.crtc[Crtc_Vertical_Display_End] = 0xDF;
    pc_->vga.crtc[Crtc_Overflow] = 0x3E;
    pc_->vga.planes[1][80 * 10 + 2] = 77;  // pixel (9, 10)
    pc_->vga.dac[77 * 3] = 63;

    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_PRINTSCREEN));
    EXPECT_TRUE(Keys().empty());
    testing::Indexed_Png png;
    ASSERT_TRUE(testing::Read_Indexed_Png((shots_.Path() / "zdemo-0000.png").string(), &png));
    EXPECT_EQ(png.width, 320);
    EXPECT_EQ(png.height, 240);
    EXPECT_EQ(png.pixels[10 * 320 + 9], 77);
    EXPECT_EQ(png.palette[77 * 3], 255);

    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_PRINTSCREEN));
    EXPECT_TRUE(std::filesystem::exists(shots_.Path() / "zdemo-0001.png"));
}

TEST_F(Window, PauseHoldsTimeUntilTheNextKeyWhichIsNotPassedOn) {
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_PAUSE));
    ASSERT_TRUE(host_->Paused());
    const Sample_Time held = host_->Now();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(host_->Now(), held);
    // Shift alone gives no keystroke and does not end it; a repeat of the
    // Pause key does not either.
    SDL_Event repeat = Key(SDL_SCANCODE_PAUSE);
    repeat.key.repeat = 1;
    host_->Handle_Event(*pc_, repeat);
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_LSHIFT));
    EXPECT_TRUE(host_->Paused());
    const auto before = std::chrono::steady_clock::now();
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_A));
    const Sample_Time after = host_->Now();
    const auto wall = std::chrono::steady_clock::now() - before;
    EXPECT_FALSE(host_->Paused());
    EXPECT_TRUE(Keys().empty());  // the key that ended the pause
    EXPECT_GE(after, held);
    EXPECT_LE(after - held, std::chrono::duration_cast<std::chrono::microseconds>(wall).count() * Audio_Rate_Hz / 1000000 + 1);
    // The next key is the show's again.
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_A));
    EXPECT_EQ(Keys(), (std::vector<std::uint16_t>{0x1E61}));
}

TEST_F(Window, TheTitleSaysWhenTheShowIsPaused) {
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_PAUSE));
    EXPECT_STREQ(SDL_GetWindowTitle(host_->Window()), "zdemo (paused)");
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_SPACE));
    EXPECT_FALSE(host_->Paused());
    EXPECT_STREQ(SDL_GetWindowTitle(host_->Window()), "zdemo");
    // A restart of the clock (--loop) ends a pause, and the title says so.
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_PAUSE));
    host_->Restart_At(0);
    EXPECT_FALSE(host_->Paused());
    EXPECT_STREQ(SDL_GetWindowTitle(host_->Window()), "zdemo");
}

TEST_F(Window, TheHostsKeysActDuringAPauseWithoutEndingIt) {
    pc_->vga.Set_Mode(0x13);
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_PAUSE));
    ASSERT_TRUE(host_->Paused());
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_RETURN, KMOD_LALT));
    EXPECT_TRUE(host_->Fullscreen());
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_PRINTSCREEN));
    EXPECT_TRUE(std::filesystem::exists(shots_.Path() / "zdemo-0000.png"));
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_F5, KMOD_LCTRL));
    EXPECT_TRUE(std::filesystem::exists(shots_.Path() / "zdemo-0001.png"));
    EXPECT_TRUE(host_->Paused());
    EXPECT_STREQ(SDL_GetWindowTitle(host_->Window()), "zdemo (paused)");
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_RETURN, KMOD_RALT));
    EXPECT_FALSE(host_->Fullscreen());
    EXPECT_TRUE(host_->Paused());
    EXPECT_TRUE(Keys().empty());
}

TEST_F(Window, CtrlF5IsTheHostsScreenshotKeyNeverTheShows) {
    pc_->vga.Set_Mode(0x13);
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_F5, KMOD_RCTRL));
    EXPECT_TRUE(std::filesystem::exists(shots_.Path() / "zdemo-0000.png"));
    EXPECT_TRUE(Keys().empty());
    // A held key repeats: one picture for one press.
    SDL_Event repeat = Key(SDL_SCANCODE_F5, KMOD_LCTRL);
    repeat.key.repeat = 1;
    host_->Handle_Event(*pc_, repeat);
    EXPECT_FALSE(std::filesystem::exists(shots_.Path() / "zdemo-0001.png"));
    EXPECT_TRUE(Keys().empty());
    // F5 alone, and Shift+F5, are the show's.
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_F5));
    host_->Handle_Event(*pc_, Key(SDL_SCANCODE_F5, KMOD_LSHIFT));
    EXPECT_EQ(Keys().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(shots_.Path() / "zdemo-0001.png"));
}

TEST_F(Window, PauseHoldsTheShowInItsPumpUntilAKeyOrAnEnd) {
    // A key pressed a while later ends the hold: the pump does not come back
    // before it.
    SDL_Event pause = Key(SDL_SCANCODE_PAUSE);
    ASSERT_EQ(SDL_PushEvent(&pause), 1);
    std::atomic<bool> pressed{false};
    std::thread presser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pressed = true;
        SDL_Event key = Key(SDL_SCANCODE_SPACE);
        SDL_PushEvent(&key);
    });
    host_->Pump(*pc_);
    EXPECT_TRUE(pressed.load());
    presser.join();
    EXPECT_FALSE(host_->Paused());
    EXPECT_TRUE(Keys().empty());

    // A closed window ends a paused show at once.
    ASSERT_EQ(SDL_PushEvent(&pause), 1);
    SDL_Event close{};
    close.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&close), 1);
    host_->Pump(*pc_);
    EXPECT_TRUE(pc_->end_requested);
    EXPECT_FALSE(host_->Paused());
}

TEST_F(Window, ClosingTheWindowAsksTheEnd) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    host_->Handle_Event(*pc_, e);
    EXPECT_TRUE(pc_->end_requested);
    EXPECT_TRUE(pc_->Key_Waiting());
    EXPECT_TRUE(host_->Wait_For_Key(*pc_));

    pc_->end_requested = false;
    e.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    EXPECT_TRUE(pc_->Key_Waiting());
    EXPECT_TRUE(pc_->end_requested);
}

TEST_F(Window, PictureIsScaledByWholeMultiplesWithBlackBars) {
    SDL_SetWindowSize(host_->Window(), 700, 500);
    SDL_PumpEvents();
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(host_->Renderer(), &w, &h);
    ASSERT_EQ(w, 700);
    ASSERT_EQ(h, 500);

    Red_Page_With_A_Green_Pixel();
    host_->Present(*pc_);

    std::vector<Uint32> pixels(static_cast<std::size_t>(w * h));
    ASSERT_EQ(SDL_RenderReadPixels(host_->Renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4), 0)
        << SDL_GetError();
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * w + x)] & 0xFFFFFF; };
    // 2x: 640x480 at (30, 10).
    EXPECT_EQ(at(29, 250), 0x000000u);
    EXPECT_EQ(at(30, 250), 0xFF0000u);
    EXPECT_EQ(at(669, 250), 0xFF0000u);
    EXPECT_EQ(at(670, 250), 0x000000u);
    EXPECT_EQ(at(350, 9), 0x000000u);
    EXPECT_EQ(at(350, 10), 0xFF0000u);
    EXPECT_EQ(at(350, 489), 0xFF0000u);
    EXPECT_EQ(at(350, 490), 0x000000u);
    // Pixel (7, 5) covers 2x2 screen pixels; green 32 is 0x82 on screen.
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) EXPECT_EQ(at(30 + 14 + dx, 10 + 10 + dy), 0x008200u);
    EXPECT_EQ(at(30 + 16, 10 + 10), 0xFF0000u);
}

TEST_F(Window, TextModeIsSharpWholeMultiplesInsideThe43Monitor) {
    // Every character of the font on the screen, the cursor in the middle.
    for (std::size_t i = 0; i < pc_->console.screen.size(); ++i) pc_->console.screen[i] = static_cast<std::uint8_t>(i);
    pc_->console.cursor_row = 12;
    pc_->console.cursor_col = 40;
    struct Case {
        int w, h;          // the window
        int x, y;          // where the text goes
        int across, down;  // its whole multiples
    };
    const Case cases[] = {
        {960, 720, 160, 160, 1, 1},
        {1280, 960, 0, 80, 2, 2},
        {2880, 2160, 160, 80, 4, 5},
    };
    for (const Case& c : cases) {
        SDL_SetWindowSize(host_->Window(), c.w, c.h);
        host_->Pump(*pc_);  // the window's new size, as the show's own pumps take it
        int w = 0;
        int h = 0;
        SDL_GetRendererOutputSize(host_->Renderer(), &w, &h);
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        host_->Present(*pc_);
        std::vector<Uint32> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        ASSERT_EQ(SDL_RenderReadPixels(host_->Renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4), 0);
        // Each pixel of the 640x400 text screen is `across` by `down`
        // screen pixels, every one of them its colour; black around it. The
        // cursor is lit or not, as the refresh was.
        int wrong = std::numeric_limits<int>::max();
        for (bool lit : {false, true}) {
            Monitor_Picture picture;
            Take_Monitor_Picture(*pc_, lit, &picture);
            int differ = 0;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const int tx = x - c.x;
                    const int ty = y - c.y;
                    Uint32 expected = 0;
                    if (tx >= 0 && ty >= 0 && tx < Text_Pixel_Width * c.across && ty < Text_Pixel_Height * c.down) {
                        const std::size_t i = picture.At(tx / c.across, ty / c.down);
                        expected = Uint32{picture.palette[i * 3]} << 16 | Uint32{picture.palette[i * 3 + 1]} << 8 |
                                   Uint32{picture.palette[i * 3 + 2]};
                    }
                    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                           static_cast<std::size_t>(x);
                    if ((pixels[at] & 0xFFFFFF) != expected) ++differ;
                }
            }
            wrong = std::min(wrong, differ);
        }
        EXPECT_EQ(wrong, 0) << c.w << "x" << c.h;
    }
}

TEST_F(Window, MonitorRefreshesAt60HzWhileTheShowSleeps) {
    pc_->vga.Set_Mode(0x13);  // no blinking cursor
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    host_->Sleep_Until(*pc_, host_->Now() + Samples_Per_Refresh);
    const std::int64_t refreshes = host_->Refreshes();
    const std::int64_t presents = host_->Presents();
    host_->Sleep_Until(*pc_, host_->Now() + Audio_Rate_Hz / 4);
    // A quarter of a second is 15 refreshes; the picture did not change, so
    // the screen keeps what it shows.
    EXPECT_GE(host_->Refreshes() - refreshes, 10);
    EXPECT_LE(host_->Refreshes() - refreshes, 17);
    EXPECT_EQ(host_->Presents(), presents);
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    const double cpu = static_cast<double>(after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                       static_cast<double>(after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6;
    EXPECT_LT(cpu, 0.2) << "the window must sleep between refreshes";

    // A change shows at the next refresh, while the show sleeps.
    pc_->vga.dac[0] = 63;
    host_->Sleep_Until(*pc_, host_->Now() + 2 * Samples_Per_Refresh);
    EXPECT_EQ(host_->Presents(), presents + 1);
}

// The sharp and nearest scalings: the picture fills the window's largest
// 4:3 area whatever its size.
class Scaled_Window : public Window, public ::testing::WithParamInterface<Scale_Choice> {
protected:
    void SetUp() override {
        scale_ = GetParam();
        Window::SetUp();
    }
};

// Whether two colours are the same within a filter's rounding (8 of 255 in
// each channel).
bool Near(Uint32 a, Uint32 b) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8) return false;
    return true;
}

// Along a line of the screen: how many pixels show the colour, how many
// show a blend of it with another (neither it nor `other`).
struct Line_Count {
    int pure = 0;
    int blended = 0;
};
Line_Count Count_Along(const std::vector<Uint32>& pixels, int w, int y, int x0, int x1, Uint32 colour, Uint32 other) {
    Line_Count c;
    for (int x = x0; x < x1; ++x) {
        const Uint32 p = pixels[static_cast<std::size_t>(y * w + x)];
        if (Near(p, colour)) ++c.pure;
        else if (!Near(p, other)) ++c.blended;
    }
    return c;
}

TEST_P(Scaled_Window, GraphicsFillTheLargest43AreaWithEdgesAtMostOnePixelSoft) {
    Red_Page_With_A_Green_Pixel();
    // 1000x800: the monitor is 1000x750 at (0, 25); the sharp scaling's
    // first step is 3x (960x720), then 1000/960 across, 750/720 down.
    SDL_SetWindowSize(host_->Window(), 1000, 800);
    host_->Pump(*pc_);
    host_->Present(*pc_);
    int w = 0;
    int h = 0;
    const std::vector<Uint32> pixels = Screen(&w, &h);
    ASSERT_EQ(w, 1000);
    ASSERT_EQ(h, 800);
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * w + x)]; };
    EXPECT_EQ(at(500, 24), 0x000000u);
    EXPECT_EQ(at(500, 775), 0x000000u);
    for (const auto& [x, y] : {std::pair{0, 25}, {999, 25}, {0, 774}, {999, 774}, {500, 400}})
        EXPECT_EQ(at(x, y), 0xFF0000u) << x << "," << y;
    // Pixel (7, 5) covers x 21.9 to 25 and y 25 + 15.6 to 25 + 18.75 of the
    // screen.
    const int y = 25 + 17;
    const Line_Count across = Count_Along(pixels, w, y, 10, 40, 0x008200u, 0xFF0000u);
    int x_mid = 23;
    std::vector<Uint32> column;
    for (int yy = 25; yy < 25 + 60; ++yy) column.push_back(at(x_mid, yy));
    const Line_Count down = Count_Along(column, 1, 0, 0, static_cast<int>(column.size()), 0x008200u, 0xFF0000u);
    if (GetParam() == Scale_Choice::Nearest) {
        // Nothing but the two colours.
        for (int x = 10; x < 40; ++x) EXPECT_TRUE(at(x, y) == 0x008200u || at(x, y) == 0xFF0000u) << x;
        EXPECT_EQ(across.blended, 0);
        EXPECT_EQ(down.blended, 0);
        EXPECT_GE(across.pure, 3);
        EXPECT_GE(down.pure, 3);
    } else {
        // At most one soft pixel on each edge, and the inside pure.
        EXPECT_LE(across.blended, 2);
        EXPECT_LE(down.blended, 2);
        EXPECT_GE(across.pure, 2);
        EXPECT_GE(down.pure, 2);
    }

}

TEST_P(Scaled_Window, TextFillsTheWhole43Monitor) {
    // Every character of the font on the screen.
    for (std::size_t i = 0; i < pc_->console.screen.size(); ++i) pc_->console.screen[i] = static_cast<std::uint8_t>(i);
    pc_->console.cursor_row = 12;
    pc_->console.cursor_col = 40;
    Monitor_Picture picture;
    Take_Monitor_Picture(*pc_, false, &picture);
    struct Case {
        int w, h;
        Screen_Rect monitor;
    };
    for (const Case& c : {Case{960, 720, {0, 0, 960, 720}}, Case{1000, 800, {0, 25, 1000, 750}},
                          Case{1920, 1080, {240, 0, 1440, 1080}}}) {
        SDL_SetWindowSize(host_->Window(), c.w, c.h);
        host_->Pump(*pc_);
        host_->Present(*pc_);
        int w = 0;
        int h = 0;
        const std::vector<Uint32> pixels = Screen(&w, &h);
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        // The lit part of the screen reaches the monitor's four edges and
        // goes no further.
        int left = w, right = -1, top = h, bottom = -1;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (pixels[static_cast<std::size_t>(y * w + x)] == 0) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        const double across = static_cast<double>(c.monitor.w) / Text_Pixel_Width;
        const double down = static_cast<double>(c.monitor.h) / Text_Pixel_Height;
        EXPECT_GE(left, c.monitor.x) << c.w;
        EXPECT_LT(left, c.monitor.x + 8 * across) << c.w;
        EXPECT_GE(top, c.monitor.y) << c.w;
        EXPECT_LT(top, c.monitor.y + 16 * down) << c.w;
        EXPECT_LT(right, c.monitor.x + c.monitor.w) << c.w;
        EXPECT_GE(right, c.monitor.x + c.monitor.w - 8 * across) << c.w;
        EXPECT_LT(bottom, c.monitor.y + c.monitor.h) << c.w;
        EXPECT_GE(bottom, c.monitor.y + c.monitor.h - 16 * down) << c.w;
    }
}

// At the smallest window, 320x240, the sharp scaling keeps a trace of every
// lit pixel of the text: no stroke of a glyph is lost, where nearest drops
// every other column.
class Sharp_Window : public Window {
protected:
    void SetUp() override {
        scale_ = Scale_Choice::Sharp;
        Window::SetUp();
    }
};

TEST_F(Sharp_Window, TextKeepsEveryStrokeAt320x240) {
    for (std::size_t i = 0; i < pc_->console.screen.size(); ++i) pc_->console.screen[i] = static_cast<std::uint8_t>(i);
    Monitor_Picture picture;
    Take_Monitor_Picture(*pc_, false, &picture);
    SDL_SetWindowSize(host_->Window(), 320, 240);
    host_->Pump(*pc_);
    host_->Present(*pc_);
    int w = 0;
    int h = 0;
    const std::vector<Uint32> pixels = Screen(&w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    int lost = 0;
    for (int ty = 0; ty < Text_Pixel_Height; ++ty) {
        for (int tx = 0; tx < Text_Pixel_Width; ++tx) {
            if (picture.At(tx, ty) != Text_Foreground) continue;
            const int x = tx / 2;
            const int y = ty * 240 / 400;
            const bool trace = pixels[static_cast<std::size_t>(y * w + x)] != 0 ||
                               (y + 1 < h && pixels[static_cast<std::size_t>((y + 1) * w + x)] != 0);
            if (!trace) ++lost;
        }
    }
    EXPECT_EQ(lost, 0);
}

INSTANTIATE_TEST_SUITE_P(Scalings, Scaled_Window, ::testing::Values(Scale_Choice::Sharp, Scale_Choice::Nearest),
                         [](const ::testing::TestParamInfo<Scale_Choice>& p) {
                             return p.param == Scale_Choice::Sharp ? "Sharp" : "Nearest";
                         });

class Window_With_Keys : public Window {
protected:
    void SetUp() override {
        key_times_ = {Audio_Rate_Hz / 10};
        Window::SetUp();
    }
};

TEST_F(Window_With_Keys, WaitForKeyTakesAScriptedKey) {
    EXPECT_TRUE(host_->Wait_For_Key(*pc_));
    EXPECT_GE(host_->Now(), Audio_Rate_Hz / 10);
    EXPECT_EQ(Keys(), (std::vector<std::uint16_t>{Scripted_Keystroke}));
}

TEST_F(Window_With_Keys, TheFinalScreenIsHeldUntilAKey) {
    // A key already waiting (typed after the one that answered a message)
    // ends the hold at once; otherwise the next one does, scripted or not.
    pc_->keyboard.Push(0x1E61);
    host_->Hold_Final_Screen(*pc_);
    EXPECT_LT(host_->Now(), Audio_Rate_Hz / 10);
    Keys();
    host_->Hold_Final_Screen(*pc_);
    EXPECT_GE(host_->Now(), Audio_Rate_Hz / 10);
    EXPECT_EQ(Keys(), (std::vector<std::uint16_t>{Scripted_Keystroke}));
}

}  // namespace
}  // namespace zdemo
