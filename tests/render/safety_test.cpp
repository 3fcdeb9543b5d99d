// Whatever the model-data area holds, the renderer reads and writes inside
// it: a model that does not fit is not drawn.
#include <gtest/gtest.h>

#include "pc/wrap.h"
#include "render_rig.h"

namespace zdemo::testing {
namespace {

// A clockwise quad in front of the viewer, with its shading point.
Test_Model Quad_Model() {
    Test_Model m;
    // Rows grow as y falls, so these corners run top left, top right, bottom right, bottom left on
    // the screen. The shading point at z = -20 is on the viewer's side.
    m.points = {{-50, 50, 0}, {50, 50, 0}, {50, -50, 0}, {-50, -50, 0}, {0, 0, -20}};
    m.polygons.push_back({{0, 1, 2, 3}, 4, 30});
    return m;
}

struct Misfit {
    const char* what;
    std::uint32_t offset;
    std::uint16_t points;
    std::uint16_t polygons;
};

TEST(Render_Object, A_Model_That_Does_Not_Fit_The_Area_Is_Not_Drawn) {
    const std::uint32_t end = Model_Data_Size;
    // The sizes come from 4 header bytes, 8 per point and 12 per polygon. Five points need 44
    // bytes, so starting 43 before the end puts one byte outside; one polygon more makes it 56
    // bytes and a start of 55. The largest counts would need 1,310,704 bytes.
    const Misfit cases[] = {
        {"offset far past the area", 0xFFFFFFF0u, 5, 1},
        {"header cut by the end", end - 2, 0, 0},
        {"points reach one byte past the end", end - 4 - 8 * 5 + 1, 5, 0},
        {"polygons reach one byte past the end", end - 4 - 8 * 5 - 12 + 1, 5, 1},
        {"largest counts", Model_Data_Start, 65535, 65535},
        {"inside the point list", 100, 5, 1},
    };
    for (const auto& t : cases) {
        Render_Rig rig;
        // Two cases have no room for a header and leave the area as zeros. The sum is taken in 64
        // bits so that no offset can wrap round to a small value.
        if (std::uint64_t{t.offset} + 4 <= end) {
            const std::vector<std::uint8_t> bytes = Encode_Test_Model(Quad_Model());
            const std::size_t room = end - t.offset;
            std::copy_n(bytes.begin(), std::min(room, bytes.size()), rig.d().model_data.begin() + t.offset);
            Put_U16(&rig.d().model_data[t.offset], t.points);
            Put_U16(&rig.d().model_data[t.offset + 2], t.polygons);
        }
        // The copy covers the point list and the scratch words as well as the model, so a
        // transform that ran before the refusal would show.
        const std::vector<std::uint8_t> before = rig.d().model_data;
        rig.Set_Object(t.offset, 0, 0, 0, 0, 0, 200);
        rig.Render();
        EXPECT_TRUE(rig.d().model_data == before) << t.what;
        EXPECT_EQ(rig.d().render.Point_Budget, Point_List_Entries) << t.what;
        EXPECT_EQ(Get_U16(&rig.d().render.Work_Record[rec::Point_Base]), 0x1234) << t.what;
        // Not fitting is refused silently, unlike running out of points, which posts a message.
        EXPECT_EQ(rig.d().platform.Pending_Message, Message::None) << t.what;
        EXPECT_EQ(rig.Pixels_Of_Colour(0), 320 * 240) << t.what;
    }
}

TEST(Render_Object, A_Model_Ending_On_The_Last_Byte_Of_The_Area_Is_Drawn) {
    Render_Rig rig;
    const std::vector<std::uint8_t> bytes = Encode_Test_Model(Quad_Model());
    const std::uint32_t at = Model_Data_Size - static_cast<std::uint32_t>(bytes.size());
    rig.Place_Model(bytes, at);
    rig.Set_Object(at, 0, 0, 0, 0, 0, 200);
    rig.Render();
    // The model is 56 bytes long and its draw colour is byte 55, so this and the next check read
    // the same byte: 30 + 4 * 18 = 102.
    EXPECT_EQ(rig.Draw_Colour(at, 0), Rig_Shade(18, 30));
    EXPECT_EQ(rig.d().model_data.back(), Rig_Shade(18, 30));
    EXPECT_EQ(rig.Pixel(160, 120), Rig_Shade(18, 30));
}

TEST(Draw_Polygons, A_Point_Base_That_Puts_The_Points_Past_The_Area_Draws_Nothing) {
    // Render_Object always sets Point_Base to 6; called on its own with a
    // stored value, the polygon stage still reads inside the area.
    Render_Rig rig;
    Test_Model m;
    // The points take 496,000 bytes, which from base 0xFFFF would run to byte 561,535.
    m.points.assign(62000, Test_Point{});
    m.polygons.push_back({{0, 1, 2, 3}, 4, 30});
    rig.Set_Object(rig.Place_Model(m), 0, 0, 0, 0, 0, 200, 0xFFFF);
    Draw_Polygons(rig.d());
    Draw_Polygons_Plain(rig.d());
    EXPECT_EQ(rig.Draw_Colour(Model_Data_Start, 0), Unwritten_Draw_Colour);
}

TEST(Render_Object, Areas_Of_The_Wrong_Size_Are_Not_Drawn_Into) {
    Render_Rig small_area;
    small_area.d().model_data.resize(1000);
    small_area.Set_Object(100, 0, 0, 0, 0, 0, 200);
    small_area.Render();
    EXPECT_EQ(small_area.d().render.Point_Budget, Point_List_Entries);

    Render_Rig small_depths;
    // The model fits this time, leaving the short Z_Buffer, 100 depths instead of 76,800, as the
    // reason not to draw.
    small_depths.d().Z_Buffer.resize(100);
    small_depths.Set_Object(small_depths.Place_Model(Quad_Model()), 0, 0, 0, 0, 0, 200);
    small_depths.Render();
    EXPECT_EQ(small_depths.Pixels_Of_Colour(0), 320 * 240);
}

}  // namespace
}  // namespace zdemo::testing
