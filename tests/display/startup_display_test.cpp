// The start-up's display steps seen on the monitor: after the data load the
// display is the planar mode of 240 rows with a black palette, every page
// cleared, and the set-up's first flip shows the page at 38,400.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "data/data_rig.h"
#include "tools/datafile/datafile_writer.h"
#include "support/start_up_dir.h"

namespace zdemo {
namespace {

using testing::Closing_Line;
using testing::Scratch_Dir;
using testing::Seconds;
using testing::Show;

// The monitor at the first refresh of the run.
struct Monitor {
    Display_Kind kind = Display_Kind::Text;
    int rows = 0;
    std::uint16_t start_address = 0;
    std::array<std::uint8_t, Dac_Entries * 3> dac{};
    std::array<std::array<std::uint8_t, Vga_Plane_Bytes>, 4> planes{};
};

class First_Refresh : public Virtual_Clock {
public:
    using Virtual_Clock::Virtual_Clock;
    std::optional<Monitor> seen;

protected:
    void On_Refresh(Pc& pc, std::int64_t k) override {
        if (k != 0) return;
        Monitor m;
        m.kind = pc.vga.Kind();
        m.rows = pc.vga.Kind() == Display_Kind::Text ? 0 : pc.vga.Display_Rows();
        m.start_address = pc.vga.Start_Address();
        m.dac = pc.vga.dac;
        m.planes = pc.vga.planes;
        seen = m;
    }
};

TEST(Start_Up, ShowsABlackPlanarDisplayWithEveryPageCleared) {
    testing::Start_Up_Dir dir("display");
    tools::Data_File_Writer w;
    w.Add_Model("cube", testing::Square());
    w.Add_Object("rp", {}, "cube");
    w.Add_Object("dship", {}, "cube");
    w.Add_Object("rpr", {}, "cube");
    w.Add_Object("rpp", {}, "cube");
    w.Add_Palette_Record(testing::Pattern(Palette_Record_Bytes, 1));
    dir.Write("show.dat", w.Bytes());
    dir.Write("datapath.prf", std::string_view("show.dat^"));
    dir.Write("sky.raw", std::vector<std::uint8_t>(Picture_Bytes, 7));

    Show s;
    auto clock = std::make_unique<First_Refresh>(std::vector<Sample_Time>{Seconds(0.5)});
    First_Refresh* refresh = clock.get();
    s.clock = std::move(clock);
    s.pc->host = s.clock.get();
    EXPECT_EQ(s.Run(), 0);
    testing::Close_Pushed_Files(s.d());
    EXPECT_TRUE(s.Transcript().ends_with(Closing_Line));

    // The first refresh comes with the set-up's flip of the sky, drawn into
    // the page at 38,400, which the start-up left as the back page.
    ASSERT_TRUE(refresh->seen.has_value());
    const Monitor& m = *refresh->seen;
    EXPECT_EQ(m.kind, Display_Kind::Planar);
    EXPECT_EQ(m.rows, 240);
    EXPECT_EQ(m.start_address, 38400);
    // Registers 0 to 254 black; 255 as the mode set left it.
    for (std::size_t i = 0; i < 255 * 3; ++i) ASSERT_EQ(m.dac[i], 0) << i;
    for (std::size_t i = 255 * 3; i < 256 * 3; ++i) EXPECT_EQ(m.dac[i], Default_Vga_Palette()[i]) << i;
    for (std::size_t p = 0; p < 4; ++p) {
        for (std::uint32_t i = 0; i < 38400; ++i) ASSERT_EQ(m.planes[p][i], 0) << p << " " << i;
        for (std::uint32_t i = 38400; i < 57600; ++i) ASSERT_EQ(m.planes[p][i], 7) << p << " " << i;
    }
}

}  // namespace
}  // namespace zdemo
