// Clear_Z_Buffer stores only the box that the fills may have written since
// the last clear. Whatever was drawn, every entry must hold the farthest depth
// after it, as if the whole buffer had been stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "render_rig.h"
#include "support/vector_paths.h"

namespace zdemo::testing {
namespace {

constexpr std::int32_t Farthest = 0x7FFFFFFF;

int Entries_Not_Farthest(const Demo& d) {
    return static_cast<int>(std::count_if(d.Z_Buffer.begin(), d.Z_Buffer.end(), [](std::int32_t z) { return z != Farthest; }));
}

// One quad of the given screen corners drawn as Draw_Polygons draws it.
void Draw_Quad(Render_Rig& rig, const std::array<Test_Point, 4>& corners) {
    Test_Model m;
    m.points.assign(5, Test_Point{});
    m.polygons.push_back({{0, 1, 2, 3}, 4, 20});
    rig.Set_Object(rig.Place_Model(m), 0, 0, 0, 0, 0, 1000);
    rig.Set_Point_List({corners[0], corners[1], corners[2], corners[3], {0, 0, 990}});
    Draw_Polygons(rig.d());
}

struct Quad_Case {
    const char* what;
    std::array<Test_Point, 4> corners;
};

TEST(Z_Written, AfterAnyPolygonTheClearLeavesEveryEntryFarthest) {
    const Quad_Case cases[] = {
        {"inside the screen", {{{20, 20, 500}, {200, 30, 500}, {180, 200, 500}, {30, 190, 500}}}},
        {"a sliver of one column", {{{100, 10, 500}, {101, 10, 500}, {101, 11, 500}, {100, 200, 500}}}},
        {"reaching past every edge", {{{-400, -300, 500}, {700, -250, 500}, {650, 600, 500}, {-500, 500, 500}}}},
        // Rows 32,868 apart: the 16-bit row steps wrap, and the runs reach
        // rows 101 to 239, below every corner.
        {"corners whose rows wrap", {{{0, -32768, 500}, {319, 100, 500}, {300, 100, 500}, {10, -32768, 500}}}},
        {"corners far outside on every side", {{{-20000, -20000, 500}, {20000, -20000, 500}, {20000, 20000, 500}, {-20000, 20000, 500}}}},
        {"the bottom right corner", {{{300, 220, 500}, {319, 225, 500}, {319, 239, 500}, {305, 239, 500}}}},
    };
    for (const Quad_Case& c : cases) {
        Render_Rig rig;
        Clear_Z_Buffer(rig.d());
        Draw_Quad(rig, c.corners);
        EXPECT_GT(Entries_Not_Farthest(rig.d()), 0) << c.what << ": the quad drew nothing";
        Clear_Z_Buffer(rig.d());
        EXPECT_EQ(Entries_Not_Farthest(rig.d()), 0) << c.what;
    }
}

TEST(Z_Written, RandomQuadsOverManyFramesAreAllCleared) {
    std::mt19937 engine(77);
    auto in = [&](int lo, int hi) { return static_cast<std::int16_t>(lo + static_cast<int>(engine() % static_cast<unsigned>(hi - lo + 1))); };
    Render_Rig rig;
    Clear_Z_Buffer(rig.d());
    int drawn = 0;
    for (int frame = 0; frame < 60; ++frame) {
        for (int q = 0; q < 8; ++q) {
            const int reach = frame % 3 == 0 ? 32767 : frame % 3 == 1 ? 600 : 200;
            std::array<Test_Point, 4> corners;
            for (auto& p : corners) p = {in(-reach, reach), in(-reach, reach), in(1, 3000)};
            Draw_Quad(rig, corners);
        }
        drawn += Entries_Not_Farthest(rig.d());
        Clear_Z_Buffer(rig.d());
        ASSERT_EQ(Entries_Not_Farthest(rig.d()), 0) << "frame " << frame;
    }
    EXPECT_GT(drawn, 0);
}

TEST(Z_Written, ColumnsFilledFromAnyTableAreCleared) {
    Render_Rig rig;
    Clear_Z_Buffer(rig.d());
    Reset_Column_Table(rig.tables);
    // Columns 5 and 250, one reaching far past both ends of the screen.
    rig.tables.Column_Table[5] = {-20000, 30000};
    rig.tables.Column_Depth_Table[5] = {100 * 65536, 100 * 65536};
    rig.tables.Column_Table[250] = {230, 239};
    rig.tables.Column_Depth_Table[250] = {100 * 65536, 200 * 65536};
    Fill_Columns(rig.d(), rig.tables, 7, Whole_Screen);
    EXPECT_EQ(Entries_Not_Farthest(rig.d()), 240 + 10);
    Clear_Z_Buffer(rig.d());
    EXPECT_EQ(Entries_Not_Farthest(rig.d()), 0);
}

TEST(Z_Written, EveryEntryOfTheBoxIsClearedWhereverItsSidesFall) {
    // Boxes whose sides fall at every place within a block of 8 entries, at
    // both ends of the rows, narrow and nearly as wide as the screen.
    struct Box_Case {
        int left, right, top, bottom;
    };
    std::vector<Box_Case> cases;
    for (int left : {0, 1, 7, 8, 9, 15, 100, 243, 311, 312, 319})
        for (int width : {1, 2, 7, 8, 9, 17, 64, 200, 239, 240, 241})
            if (left + width <= Screen_Width) cases.push_back({left, left + width - 1, 0, 3});
    cases.push_back({0, 319, 237, 239});
    cases.push_back({316, 319, 239, 239});
    cases.push_back({77, 78, 120, 121});
    for (const Box_Case& c : cases)
        for (Vector_Path path : Every_Path) {
        if (!Vector_Path_Available(path)) continue;
        Render_Rig rig;
        Demo& d = rig.d();
        d.path = path;
        Clear_Z_Buffer(d);
        for (int y = c.top; y <= c.bottom; ++y)
            for (int x = c.left; x <= c.right; ++x) d.Z_Buffer[static_cast<std::size_t>(y * Screen_Width + x)] = 5;
        d.render.z_written = {static_cast<std::int16_t>(c.left), static_cast<std::int16_t>(c.right), static_cast<std::int16_t>(c.top),
                              static_cast<std::int16_t>(c.bottom)};
        Clear_Z_Buffer(d);
        EXPECT_EQ(Entries_Not_Farthest(d), 0) << Vector_Path_Name(path) << ": columns " << c.left << " to " << c.right << ", rows " << c.top
                                              << " to " << c.bottom;
    }
}

TEST(Z_Written, TheFirstClearStoresTheWholeBuffer) {
    // Whatever the buffer held before the show's first clear.
    for (Vector_Path path : Every_Path) {
        if (!Vector_Path_Available(path)) continue;
        Render_Rig rig;
        rig.d().path = path;
        std::fill(rig.d().Z_Buffer.begin(), rig.d().Z_Buffer.end(), 5);
        rig.d().render = Render_State{};
        Clear_Z_Buffer(rig.d());
        EXPECT_EQ(Entries_Not_Farthest(rig.d()), 0) << Vector_Path_Name(path);
    }
}

}  // namespace
}  // namespace zdemo::testing
