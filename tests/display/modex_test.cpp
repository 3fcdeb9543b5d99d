// The Mode-X display: the mode switch on the emulated VGA, the three pages,
// clearing, copying the background and flipping.
#include <gtest/gtest.h>

#include "support/show_fixture.h"

namespace zdemo {
namespace {

using testing::Show;

// Scribbles over all four planes so that a clear or a copy shows where it wrote.
void Scribble(Vga& vga) {
    for (std::size_t p = 0; p < 4; ++p)
        for (std::size_t i = 0; i < Vga_Plane_Bytes; ++i)
            vga.planes[p][i] = static_cast<std::uint8_t>(0xA5 ^ (i * 7 + p * 61));
}

TEST(Set_Mode_X, GivesThePlanarDisplayOf240RowsWithTheBiosColours) {
    Show s;
    Vga& vga = s.pc->vga;
    Scribble(vga);
    vga.dac.fill(1);
    Set_Mode_X(s.d());

    EXPECT_EQ(vga.Kind(), Display_Kind::Planar);
    EXPECT_EQ(vga.Display_Rows(), 240);
    EXPECT_EQ(Get_Video_Mode(s.d()), Mode_13h);
    EXPECT_EQ(vga.dac, Default_Vga_Palette());  // register 255 included
    EXPECT_EQ(vga.Start_Address(), 0);          // page 0 shows until the first flip
    EXPECT_EQ(vga.Map_Mask(), 0x0F);            // left as the BIOS set it
    for (const auto& plane : vga.planes)
        EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(vga.misc_output, 0xE3);
    // The vertical total and overflow lie in the protected registers 0 to 7:
    // they only change if the protection was lifted first.
    EXPECT_EQ(vga.crtc[0x06], 0x0D);
    EXPECT_EQ(vga.crtc[0x07], 0x3E);
}

TEST(Set_Mode_X, ProtectsCrtcRegisters0To7Again) {
    Show s;
    Set_Mode_X(s.d());
    s.pc->vga.Out16(Port_Crtc_Index, 0x5506);  // vertical total := 0x55
    EXPECT_EQ(s.pc->vga.crtc[0x06], 0x0D);
    EXPECT_EQ(s.pc->vga.Display_Rows(), 240);
}

TEST(Set_Mode_X, AgainFromTheShowKeepsTheBackPage) {
    // Show_Message sets the mode anew after a message in text mode.
    Show s;
    Set_Mode_X(s.d());
    s.d().display.back_page = 19200;
    Set_Video_Mode(s.d(), Text_Mode);
    EXPECT_EQ(s.pc->vga.Kind(), Display_Kind::Text);
    Set_Mode_X(s.d());
    EXPECT_EQ(s.pc->vga.Kind(), Display_Kind::Planar);
    EXPECT_EQ(s.pc->vga.Display_Rows(), 240);
    EXPECT_EQ(s.d().display.back_page, 19200u);
}

TEST(Clear_Page, FillsOnlyTheBackPageInAllFourPlanes) {
    Show s;
    Set_Mode_X(s.d());
    for (std::uint32_t page : Page_Offsets) {
        Vga& vga = s.pc->vga;
        Scribble(vga);
        const auto before = vga.planes;
        vga.Out16(Port_Seq_Index, 0x0102);  // only plane 0 selected
        s.d().display.back_page = page;
        Clear_Page(s.d(), 0x3C);
        for (std::size_t p = 0; p < 4; ++p)
            for (std::uint32_t i = 0; i < Vga_Plane_Bytes; ++i) {
                const bool inside = i >= page && i < page + Page_Bytes;
                ASSERT_EQ(vga.planes[p][i], inside ? 0x3C : before[p][i]) << "page " << page << " plane " << p
                                                                          << " offset " << i;
            }
        EXPECT_EQ(vga.Map_Mask(), 0x0F);
    }
}

// A clock that notes the start address the monitor sees at each refresh.
class Refresh_Log : public Virtual_Clock {
public:
    std::vector<std::uint16_t> start_addresses;

protected:
    void On_Refresh(Pc& pc, std::int64_t) override { start_addresses.push_back(pc.vga.Start_Address()); }
};

TEST(Flip_Page, ShowsThePagesInTurnAndPaysOneFrameAfterWritingTheStart) {
    Show s;
    auto log = std::make_unique<Refresh_Log>();
    Refresh_Log* refreshes = log.get();
    s.clock = std::move(log);
    s.pc->host = s.clock.get();
    Set_Mode_X(s.d());
    s.d().display.back_page = 0;

    struct Expected {
        std::uint8_t high;
        std::uint8_t low;
        std::uint32_t next_back_page;
    };
    const Expected flips[] = {{0x00, 0x00, 19200}, {0x4B, 0x00, 38400}, {0x96, 0x00, 0},
                              {0x00, 0x00, 19200}, {0x4B, 0x00, 38400}, {0x96, 0x00, 0}};
    Sample_Time t = 0;
    for (const Expected& e : flips) {
        Flip_Page(s.d());
        EXPECT_EQ(s.pc->vga.crtc[Crtc_Start_High], e.high);
        EXPECT_EQ(s.pc->vga.crtc[Crtc_Start_Low], e.low);
        EXPECT_EQ(s.d().display.back_page, e.next_back_page);
        t += Audio_Rate_Hz / 60;
        EXPECT_EQ(s.clock->Now(), t);  // one frame at 60 frames per second
    }
    // Each refresh falls inside the frame that was just flipped, so it shows
    // that frame's page: the start address went out before the time passed.
    EXPECT_EQ(refreshes->start_addresses,
              (std::vector<std::uint16_t>{0x0000, 0x4B00, 0x9600, 0x0000, 0x4B00, 0x9600}));
}

// A flip is the start address's write, with the next back page chosen;
// the frame's time is paid after it, so the host that lets the time pass
// sees the new start address already written. The host here watches from
// outside: it notes the start address and the time at each frame's wait.
class Watching_Clock : public Virtual_Clock {
public:
    struct Wait {
        std::uint32_t start_address;
        Sample_Time now;
    };
    std::vector<Wait> waits;
    void Sleep_Until(Pc& pc, Sample_Time t) override {
        waits.push_back({pc.vga.Start_Address(), Now()});
        Virtual_Clock::Sleep_Until(pc, t);
    }
};

TEST(Flip_Page, WritesTheStartAddressThenPaysTheFrame) {
    Show s;
    Watching_Clock clock;
    s.pc->host = &clock;
    Set_Mode_X(s.d());
    s.d().display.back_page = 0;
    const Sample_Time start = s.pc->Now();
    const std::uint32_t pages[] = {19200, 38400, 0, 19200};
    const std::uint32_t shown[] = {0, 19200, 38400, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        Flip_Page(s.d());
        EXPECT_EQ(s.d().display.back_page, pages[i]) << i;
        ASSERT_EQ(clock.waits.size(), i + 1);
        EXPECT_EQ(clock.waits[i].start_address, shown[i]) << i;
        // The frames before it have been paid, its own not yet.
        EXPECT_EQ(clock.waits[i].now, start + static_cast<Sample_Time>(i) * (Audio_Rate_Hz / 60)) << i;
    }
    EXPECT_EQ(s.pc->Now(), start + 4 * (Audio_Rate_Hz / 60));
    s.pc->host = s.clock.get();
}

TEST(Flip_Page, ThenClearPageBlanksOnlyTheNewBackPage) {
    Show s;
    Set_Mode_X(s.d());
    s.d().display.back_page = 38400;
    Clear_Page(s.d(), 9);
    Flip_Page(s.d());  // 38,400 shown; 0 is the back page
    Clear_Page(s.d(), 0);
    const auto& plane = s.pc->vga.planes[2];
    EXPECT_EQ(s.pc->vga.Start_Address(), 38400);
    EXPECT_EQ(plane[38400], 9);
    EXPECT_EQ(plane[57599], 9);
    EXPECT_EQ(plane[0], 0);
}

TEST(Copy_Picture_To_Page, PutsEveryPixelWhereThePlanarRuleSays) {
    Show s;
    Demo& d = s.d();
    Set_Mode_X(d);
    d.background.resize(Picture_Bytes);
    for (std::size_t i = 0; i < Picture_Bytes; ++i) d.background[i] = static_cast<std::uint8_t>((i * 131 + i / 320) ^ 0x5A);
    for (std::uint32_t page : Page_Offsets) {
        Vga& vga = s.pc->vga;
        Scribble(vga);
        const auto before = vga.planes;
        d.display.back_page = page;
        Copy_Picture_To_Page(d);
        // Pixel (x, y) is plane x mod 4 at page + 80 y + x div 4.
        auto expected = before;
        for (std::uint32_t y = 0; y < 240; ++y)
            for (std::uint32_t x = 0; x < 320; ++x) expected[x % 4][page + 80 * y + x / 4] = d.background[320 * y + x];
        for (std::size_t p = 0; p < 4; ++p) ASSERT_EQ(vga.planes[p], expected[p]) << "page " << page << " plane " << p;
        EXPECT_EQ(vga.Map_Mask(), 0x08);  // the last plane written
    }
}

TEST(Copy_Picture_To_Page, APageRunningPastTheWindowWrapsToItsStart) {
    // No page of the show does this; the copy still stays inside the planes.
    Show s;
    Demo& d = s.d();
    Set_Mode_X(d);
    d.background.resize(Picture_Bytes);
    for (std::size_t i = 0; i < Picture_Bytes; ++i) d.background[i] = static_cast<std::uint8_t>(i * 29 + 3);
    d.display.back_page = 60001;
    Copy_Picture_To_Page(d);
    for (std::uint32_t k = 0; k < Page_Bytes; ++k)
        for (std::size_t p = 0; p < 4; ++p)
            ASSERT_EQ(s.pc->vga.planes[p][(60001 + k) % Vga_Plane_Bytes], d.background[4 * k + p]) << k << " " << p;
}

TEST(Copy_Picture_To_Page, WorkedExamples) {
    Show s;
    Demo& d = s.d();
    Set_Mode_X(d);
    d.background.assign(Picture_Bytes, 0);
    struct Case {
        std::size_t byte;
        std::size_t plane;
        std::uint32_t offset;  // within the page
    };
    // The last is pixel (319, 239): in the page at 38,400 it is plane 3,
    // offset 57,599, the last byte the pages use.
    const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {4, 0, 1}, {320, 0, 80}, {76799, 3, 19199}};
    for (const Case& c : cases) d.background[c.byte] = static_cast<std::uint8_t>(0x80 + c.byte % 97);
    d.display.back_page = 38400;
    Copy_Picture_To_Page(d);
    for (const Case& c : cases)
        EXPECT_EQ(s.pc->vga.planes[c.plane][38400 + c.offset], 0x80 + c.byte % 97) << "byte " << c.byte;
}

}  // namespace
}  // namespace zdemo
