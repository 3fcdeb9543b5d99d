// The capture host's monitor: what each refresh shows of the emulated VGA's
// memory, by mode, start address and scan lines.
#include "capture_rig.h"

namespace zdemo {
namespace {

using namespace capture_rig;

// ---------------------------------------------------------------- the monitor

TEST(Monitor, PlanarPageAtEachStartAddressWrappingInThePlane) {
    auto pc = std::make_unique<Pc>();
    Set_Planar_240(*pc);
    Set_Test_Dac(*pc, 3);
    // 65,520 runs past the end of the 64 KiB plane and wraps to its start.
    for (std::uint16_t start : {std::uint16_t{0}, std::uint16_t{19200}, std::uint16_t{38400}, std::uint16_t{65520}}) {
        SCOPED_TRACE(start);
        Fill_Page(*pc, start, start % 7);
        Show_Page(*pc, start);
        Monitor_Image image;
        Capture_Monitor(pc->vga, &image);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                ASSERT_EQ(image.pixels[static_cast<std::size_t>(y * 320 + x)], Pattern(x, y, start % 7)) << x << "," << y;
        for (int i = 0; i < 768; ++i)
            ASSERT_EQ(image.palette[static_cast<std::size_t>(i)], Scaled(pc->vga.dac[static_cast<std::size_t>(i)]));
    }
}

TEST(Monitor, RowsTheCrtcDoesNotShowAreBlack) {
    // Chain-4 off but the mode's 400 scan lines: 200 rows.
    auto pc = std::make_unique<Pc>();
    pc->vga.Set_Mode(0x13);
    pc->vga.Out16(Port_Seq_Index, 0x0604);
    Fill_Page_With(*pc, 0, 9);
    Monitor_Image image;
    Capture_Monitor(pc->vga, &image);
    EXPECT_EQ(image.pixels[199 * 320 + 319], 9);
    EXPECT_EQ(image.pixels[200 * 320], 0);
    EXPECT_EQ(image.pixels[239 * 320 + 319], 0);
}

TEST(Monitor, ChainedModeShows320x200AtTheTop) {
    auto pc = std::make_unique<Pc>();
    pc->vga.Set_Mode(0x13);
    ASSERT_EQ(pc->vga.Kind(), Display_Kind::Chained);
    for (std::uint32_t a = 0; a < 64000; ++a) pc->vga.planes[a & 3][a] = static_cast<std::uint8_t>(1 + a % 251);
    Monitor_Image image;
    Capture_Monitor(pc->vga, &image);
    for (std::uint32_t a = 0; a < 64000; ++a) ASSERT_EQ(image.pixels[a], 1 + a % 251) << a;
    for (std::uint32_t a = 64000; a < 76800; ++a) ASSERT_EQ(image.pixels[a], 0) << a;
    // The mode set's default colours, scaled.
    EXPECT_EQ(image.palette[15 * 3], Scaled(Default_Vga_Palette()[15 * 3]));
    EXPECT_EQ(image.palette[15 * 3], 255);
}

TEST(Monitor, TextModeIsAllBlack) {
    auto pc = std::make_unique<Pc>();
    pc->vga.planes[0].fill(7);  // whatever display memory holds
    for (char c : std::string("C:\\>zdemo")) pc->console.Write(static_cast<std::uint8_t>(c));
    Monitor_Image image;
    image.pixels.fill(3);
    image.palette.fill(3);
    Capture_Monitor(pc->vga, &image);
    EXPECT_EQ(image, Monitor_Image{});
}

}  // namespace
}  // namespace zdemo
