// The window's picture: the text in the console's font, and where the
// monitor and the text go on the screen (the scan-out itself is
// tests/pc/scanout_test.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "host/window/console_font.h"
#include "host/window/monitor.h"

namespace zdemo {
namespace {

TEST(Window_Picture, TextIsInTheConsoleFont) {
    auto pc = std::make_unique<Pc>();
    for (char c : std::string("AB")) pc->console.Write(static_cast<std::uint8_t>(c));
    auto picture = std::make_unique<Monitor_Picture>();
    Take_Monitor_Picture(*pc, false, picture.get());
    ASSERT_EQ(picture->kind, Display_Kind::Text);
    int lit = 0;
    for (int line = 0; line < 16; ++line) {
        for (int bit = 0; bit < 8; ++bit) {
            for (int col = 0; col < 2; ++col) {
                const std::uint8_t glyph = Console_Font_8x16[static_cast<std::size_t>(('A' + col) * 16 + line)];
                const bool on = glyph & (0x80 >> bit);
                ASSERT_EQ(picture->At(col * 8 + bit, line), on ? Text_Foreground : Text_Background);
                lit += on;
            }
        }
    }
    EXPECT_GT(lit, 20);
    // The colours are the DAC's: light grey on black after a mode set.
    EXPECT_EQ(picture->palette[Text_Foreground * 3], 0xAA);
    EXPECT_EQ(picture->palette[Text_Background * 3], 0x00);
}

TEST(Screen_Rect, MonitorIsTheLargestWholeMultipleCentred) {
    struct Case {
        int w, h;
        Screen_Rect expected;
    };
    const std::vector<Case> cases = {
        {320, 240, {0, 0, 320, 240}},
        {960, 720, {0, 0, 960, 720}},
        {1920, 1080, {320, 60, 1280, 960}},   // 4x: bars left and right, top and bottom
        {1000, 1000, {20, 140, 960, 720}},    // 3x
        {700, 500, {30, 10, 640, 480}},       // 2x
        {639, 479, {159, 119, 320, 240}},     // just under 2x
        {2560, 1440, {320, 0, 1920, 1440}},   // 6x fills the height
        {200, 300, {0, 75, 200, 150}},        // smaller than 1x: the largest 4:3 that fits
        {400, 100, {133, 0, 133, 100}},
    };
    for (const Case& c : cases) {
        const Screen_Rect r = Monitor_Rect(c.w, c.h);
        EXPECT_EQ(r.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.expected.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.expected.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.expected.h) << c.w << "x" << c.h;
    }
}

TEST(Screen_Rect, TextIsWholeMultiplesInsideTheMonitor) {
    struct Case {
        int w, h;
        Screen_Rect expected;
    };
    const std::vector<Case> cases = {
        {960, 720, {160, 160, 640, 400}},     // the first window: 1 across, 1 down
        {640, 480, {0, 40, 640, 400}},
        {1920, 1080, {320, 140, 1280, 800}},  // monitor 1280x960: 2 and 2
        {2560, 1440, {320, 120, 1920, 1200}}, // monitor 1920x1440: 3 and 3
        {3840, 2160, {640, 80, 2560, 2000}},  // monitor 2880x2160: 4 across, 5 down
        {1280, 1920, {0, 560, 1280, 800}},    // a tall window: the monitor is 1280x960 at 480
        {639, 479, {159, 119, 320, 240}},     // no whole multiple fits: the monitor's area
        {320, 240, {0, 0, 320, 240}},
    };
    for (const Case& c : cases) {
        const Screen_Rect r = Text_Rect(c.w, c.h);
        EXPECT_EQ(r.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.expected.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.expected.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.expected.h) << c.w << "x" << c.h;
    }
    // Every output from the smallest window to a large screen: whole
    // multiples, inside the monitor, and none larger would fit it.
    for (int w = 320; w <= 4000; w += 37) {
        for (int h = 240; h <= 2400; h += 29) {
            const Screen_Rect m = Monitor_Rect(w, h);
            const Screen_Rect r = Text_Rect(w, h);
            if (m.w < Text_Pixel_Width || m.h < Text_Pixel_Height) continue;
            ASSERT_EQ(r.w % Text_Pixel_Width, 0) << w << "x" << h;
            ASSERT_EQ(r.h % Text_Pixel_Height, 0) << w << "x" << h;
            ASSERT_TRUE(r.x >= m.x && r.y >= m.y && r.x + r.w <= m.x + m.w && r.y + r.h <= m.y + m.h) << w << "x" << h;
            ASSERT_GT(r.w + Text_Pixel_Width, m.w) << w << "x" << h;
            ASSERT_GT(r.h + Text_Pixel_Height, m.h) << w << "x" << h;
            ASSERT_LE(std::abs(2 * (r.x - m.x) - (m.w - r.w)), 1) << "not centred, " << w << "x" << h;
        }
    }
}

TEST(Screen_Rect, FullMonitorIsTheLargest43AreaCentred) {
    struct Case {
        int w, h;
        Screen_Rect expected;
    };
    const std::vector<Case> cases = {
        {960, 720, {0, 0, 960, 720}},
        {1920, 1080, {240, 0, 1440, 1080}},  // the screen's whole height
        {1000, 800, {0, 25, 1000, 750}},
        {639, 479, {0, 0, 638, 479}},
        {320, 240, {0, 0, 320, 240}},
        {1280, 1920, {0, 480, 1280, 960}},
        {401, 300, {0, 0, 400, 300}},
        {0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const Screen_Rect r = Full_Monitor_Rect(c.w, c.h);
        EXPECT_EQ(r.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.expected.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.w, c.expected.w) << c.w << "x" << c.h;
        EXPECT_EQ(r.h, c.expected.h) << c.w << "x" << c.h;
    }
}

TEST(Screen_Rect, EachScalingPlacesBothPictures) {
    // Integer keeps whole multiples (graphics and text apart); sharp and
    // nearest spread either picture over the whole monitor.
    for (const Display_Kind kind : {Display_Kind::Text, Display_Kind::Planar}) {
        for (const auto& [w, h] : {std::pair{960, 720}, {1920, 1080}, {700, 500}}) {
            const Screen_Rect whole = kind == Display_Kind::Text ? Text_Rect(w, h) : Monitor_Rect(w, h);
            const Screen_Rect integer = Picture_Rect(Scale_Choice::Integer, kind, w, h);
            EXPECT_TRUE(integer.x == whole.x && integer.y == whole.y && integer.w == whole.w && integer.h == whole.h);
            for (const Scale_Choice s : {Scale_Choice::Sharp, Scale_Choice::Nearest}) {
                const Screen_Rect full = Full_Monitor_Rect(w, h);
                const Screen_Rect r = Picture_Rect(s, kind, w, h);
                EXPECT_TRUE(r.x == full.x && r.y == full.y && r.w == full.w && r.h == full.h) << w << "x" << h;
            }
        }
    }
}

TEST(Screen_Rect, SharpStepIsTheLargestWholeEnlargementWithinTheTarget) {
    struct Case {
        int picture_w, picture_h;
        Screen_Rect target;
        Screen_Size step;
    };
    const std::vector<Case> cases = {
        {320, 240, {0, 0, 960, 720}, {960, 720}},     // a whole multiple: the step is the target
        {320, 240, {0, 25, 1000, 750}, {960, 720}},
        {320, 240, {240, 0, 1440, 1080}, {1280, 960}},
        {640, 400, {0, 0, 960, 720}, {640, 400}},     // 1.5 across, 1.8 down
        {640, 400, {240, 0, 1440, 1080}, {1280, 800}},
        {640, 400, {0, 0, 2880, 2160}, {2560, 2000}}, // 4 across, 5 down
        {640, 400, {0, 0, 320, 240}, {640, 400}},     // smaller than the picture: taken down by the filter
        {320, 200, {0, 0, 960, 720}, {960, 600}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sharp_Step(c.picture_w, c.picture_h, c.target), c.step)
            << c.picture_w << "x" << c.picture_h << " in " << c.target.w << "x" << c.target.h;
    }
}

}  // namespace
}  // namespace zdemo
