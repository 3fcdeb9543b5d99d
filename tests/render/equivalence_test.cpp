// The fast polygon stage against the plain one: random polygons and models,
// on and off the screen, huge and wrapped coordinates, depths near 0, over a
// depth buffer that already holds a picture, by every path this processor
// has. Every pixel of every plane, every depth, every Draw_Colour, the VGA
// registers and the transcript must come out equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "pc/wrap.h"
#include "render_rig.h"
#include "support/vector_paths.h"

namespace zdemo::testing {
namespace {

// A screen coordinate with chosen odds. Of ten draws, six fall in the caller's range on and around
// the screen, two within 2,000 of zero, one anywhere in 16 bits, and one on a listed edge such as
// 319 and 320, either side of the last column. In() includes both ends, so In(0, 8) reaches all
// nine edges.
std::int16_t Coordinate(Draws& r, std::int32_t screen_lo, std::int32_t screen_hi) {
    switch (r.In(0, 9)) {
    case 0: case 1: case 2: case 3: case 4: case 5: return static_cast<std::int16_t>(r.In(screen_lo, screen_hi));
    case 6: case 7: return static_cast<std::int16_t>(r.In(-2000, 2000));
    case 8: return static_cast<std::int16_t>(r.In(-32768, 32767));
    default: {
        const std::int16_t edges[] = {-32768, -1, 0, 1, 239, 240, 319, 320, 32767};
        return edges[r.In(0, 8)];
    }
    }
}

// A depth with chosen odds: six in ten are ordinary, from 1 to 3,000, and one in ten each is very
// near (1 to 5), very far (from 20,000), zero or just behind (-5 to 0), or any 16-bit value. The
// small and negative ones try the stages where a depth is hardest to handle.
std::int16_t Depth(Draws& r) {
    switch (r.In(0, 9)) {
    case 0: case 1: case 2: case 3: case 4: case 5: return static_cast<std::int16_t>(r.In(1, 3000));
    case 6: return static_cast<std::int16_t>(r.In(1, 5));
    case 7: return static_cast<std::int16_t>(r.In(20000, 32767));
    case 8: return static_cast<std::int16_t>(r.In(-5, 0));
    default: return static_cast<std::int16_t>(r.In(-32768, 32767));
    }
}

// Polygons over points first..first + count - 1, shaded by points
// shade_first..shade_first + shade_count - 1.
void Add_Random_Polygons(Draws& r, Test_Model& m, int polygons, int first, int count, int shade_first, int shade_count) {
    for (int j = 0; j < polygons; ++j) {
        Test_Polygon p;
        // Corners are drawn independently, so a polygon may name the same point twice and collapse
        // to a line or a point. Both stages must agree on those too.
        for (auto& v : p.vertex) v = static_cast<std::uint16_t>(r.In(first, first + count - 1));
        const int closing = r.In(0, 9);
        // Three polygons in ten are triangles closed by repeating the first corner, one in ten
        // repeats the third corner, and the others keep the fourth corner they drew.
        if (closing < 3) p.vertex[3] = p.vertex[0];
        else if (closing == 3) p.vertex[3] = p.vertex[2];
        p.shade_point = static_cast<std::uint16_t>(r.In(shade_first, shade_first + shade_count - 1));
        p.base_colour = static_cast<std::uint8_t>(r.In(0, 255));
        m.polygons.push_back(p);
    }
}

// The same starting state in both rigs: a page and a depth buffer with
// something in them already.
void Fill_Starting_State(Draws& r, Render_Rig& a, Render_Rig& b) {
    // Both rigs must draw to the same page, or their planes would differ before any polygon is
    // drawn.
    const std::uint32_t page = Page_Offsets[r.In(0, 2)];
    a.d().display.back_page = b.d().display.back_page = page;
    for (int p = 0; p < 4; ++p)
        for (std::uint32_t i = 0; i < Vga_Plane_Bytes; i += 97) a.show.pc->vga.planes[static_cast<std::size_t>(p)][i] = static_cast<std::uint8_t>(r.In(0, 255));
    // The step is drawn anew each time, leaving gaps of 0 to 63 untouched entries. Values go up to
    // 3,000 * 65,536 = 196,608,000, which fits in 32 bits and spans the usual polygon depths, so
    // some new pixels win against the old depth and others lose.
    for (std::size_t i = 0; i < a.d().Z_Buffer.size(); i += static_cast<std::size_t>(r.In(1, 64)))
        a.d().Z_Buffer[i] = r.In(0, 3000 * 65536);
    // Copied, not drawn again: a second set of draws would give the plain rig a different picture.
    b.show.pc->vga.planes = a.show.pc->vga.planes;
    b.d().Z_Buffer = a.d().Z_Buffer;
}

struct Outcome {
    bool exited = false;
    int drawn_polygons = 0;
};

// Compares everything the two stages can leave behind. The large buffers are compared inside
// ASSERT_TRUE so that a failure names the buffer without printing its contents. An ASSERT here
// returns from this function alone; the calling test goes on.
void Expect_Same(const Render_Rig& fast, const Render_Rig& plain, const std::string& what) {
    const Demo& f = *fast.show.demo;
    const Demo& p = *plain.show.demo;
    for (std::size_t i = 0; i < 4; ++i) ASSERT_TRUE(f.pc.vga.planes[i] == p.pc.vga.planes[i]) << what << ": plane " << i;
    ASSERT_TRUE(f.Z_Buffer == p.Z_Buffer) << what << ": Z_Buffer";
    ASSERT_TRUE(f.model_data == p.model_data) << what << ": model data";
    ASSERT_EQ(f.pc.vga.seq, p.pc.vga.seq) << what;
    ASSERT_EQ(f.pc.vga.seq_index, p.pc.vga.seq_index) << what;
    ASSERT_EQ(fast.show.Transcript(), plain.show.Transcript()) << what;
    ASSERT_EQ(f.platform.Pending_Message, p.platform.Pending_Message) << what;
}

std::string Path_Name(Vector_Path path) { return "path " + std::to_string(static_cast<int>(path)) + ", "; }

// Counts the polygons whose Draw_Colour is no longer the unwritten marker. The tests use it to
// show that they drew something, since two stages that drew nothing would agree as well.
int Count_Drawn(const Render_Rig& rig, std::uint32_t model, int polygons) {
    int n = 0;
    for (int j = 0; j < polygons; ++j) n += rig.Draw_Colour(model, j) != Unwritten_Draw_Colour;
    return n;
}

TEST(Fast_And_Plain_Polygon_Stages, Agree_On_Random_Point_Lists) {
    int drawn = 0;
    int fatal = 0;
    for (Vector_Path path : Every_Path) {
        if (!Vector_Path_Available(path)) continue;
        // Seeded inside the path loop, so each path is given the same sequence of polygons and a
        // failure can be repeated.
        Draws r(20240611);
        for (int round = 0; round < 24; ++round) {
            // New rigs each round, but the three objects of a round share them, so later objects
            // meet the pixels and depths of earlier ones.
            Render_Rig fast;
            Render_Rig plain;
            fast.d().path = path;
            Fill_Starting_State(r, fast, plain);
            for (int object = 0; object < 3; ++object) {
                // Points 0..7 shade, points 8..47 are corners.
                const std::int16_t pos_z = static_cast<std::int16_t>(r.Chance(10) ? r.In(-32768, 32767) : r.In(100, 3000));
                std::vector<Test_Point> list;
                for (int i = 0; i < 8; ++i) {
                    // How much nearer than the object's origin a shading point lies. Up to 65 is
                    // accepted; 66 to 80, drawn now and then, is meant to reach the fatal exit.
                    const int toward = r.Chance(2) ? r.In(66, 80) : r.In(-300, 65);
                    // With pos_z 1,000 and toward 66 the point's depth is 934. Sub16 wraps, so an
                    // origin near -32,768 still gives a 16-bit depth.
                    list.push_back({0, 0, Sub16(pos_z, toward)});
                }
                // The ranges reach about 60 past each side of the screen, so many polygons cross
                // its edges and need clipping.
                for (int i = 0; i < 40; ++i) list.push_back({Coordinate(r, -60, 380), Coordinate(r, -60, 300), Depth(r)});
                Test_Model m;
                // The model's own points stay zero: Transform_Points is not run here, and the
                // corners come from the point list set below. The model still needs as many points
                // as its polygons name.
                m.points.assign(list.size(), Test_Point{});
                Add_Random_Polygons(r, m, 50, 8, 40, 0, 8);
                // The model's place in the data varies, so neither stage may count on a fixed or
                // an aligned offset.
                const std::uint32_t at = Model_Data_Start + static_cast<std::uint32_t>(r.In(0, 1000));
                for (Render_Rig* rig : {&fast, &plain}) {
                    rig->Place_Model(m, at);
                    rig->Set_Object(at, 0, 0, 0, 0, 0, pos_z);
                    rig->Set_Point_List(list);
                }
                // The fatal case is an outcome to compare, too. Both stages must leave or neither,
                // and what they had drawn up to then must also be equal.
                const bool fast_exited = Exits([&] { Draw_Polygons(fast.d()); });
                const bool plain_exited = Exits([&] { Draw_Polygons_Plain(plain.d()); });
                const std::string what = Path_Name(path) + "round " + std::to_string(round) + ", object " + std::to_string(object);
                ASSERT_EQ(fast_exited, plain_exited) << what;
                Expect_Same(fast, plain, what);
                drawn += Count_Drawn(fast, at, 50);
                // A fatal exit ends the show, so the remaining objects of the round are dropped;
                // the next round begins with new rigs.
                if (fast_exited) {
                    ++fatal;
                    break;
                }
            }
        }
    }
    // The draws must have exercised both outcomes.
    EXPECT_GT(drawn, 500);
    // Without this a change to the odds above could quietly stop the fatal exit from being tried
    // at all.
    EXPECT_GT(fatal, 0);
}

// Edges whose set-up meets the limits of its arithmetic: steps over one
// column and over 65,535, row and depth differences that wrap to -32,768 or
// stop at 32,767, ends far off the left of the screen, at its last column and
// just past it, and polygons one column either side of the narrowest that
// the groups take. Each quad is drawn as given and turned the other way
// round, into a cleared buffer over a picture, by every path and by the
// plain stage; afterwards the clear must leave every depth at the farthest.
struct Limit_Case {
    const char* what;
    std::array<Test_Point, 4> corners;
    bool draws;  // whether either way round draws anything
};

TEST(Fast_And_Plain_Polygon_Stages, Agree_On_Edges_At_The_Limits_Of_Their_Steps) {
    constexpr std::int16_t Near = 1;
    constexpr std::int16_t Far = 32767;
    // Row differences are taken in 16 bits. From row -1 to 32,767 is 32,768, which wraps to
    // -32,768; from 32,000 to -769 is -32,769, which wraps to 32,767. Widths count both end
    // columns, so 100 to 103 is four columns and 100 to 104 is five. A triangle is written with
    // its first corner repeated as the fourth.
    const Limit_Case cases[] = {
        {"two columns, rows 32,767 apart", {{{100, -16384, 500}, {101, 16383, 500}, {100, 16383, 600}, {100, -16384, 500}}}, true},
        {"a row difference that wraps to -32,768", {{{50, 32767, 500}, {51, -1, 500}, {52, 100, 500}, {50, 200, 500}}}, true},
        {"a row difference that wraps to 32,767", {{{60, 32000, 500}, {62, -769, 500}, {70, 150, 500}, {58, 150, 500}}}, true},
        {"65,535 columns wide", {{{-32768, 100, 500}, {32767, 110, 500}, {32767, 200, 500}, {-32768, 190, 500}}}, true},
        {"65,535 columns and the widest depth difference", {{{-32768, 20, Near}, {32767, 30, Far}, {32767, 220, Near}, {-32768, 210, Far}}}, true},
        {"depths stepping 32,766 over two columns", {{{200, 10, Near}, {201, 10, Far}, {201, 200, Near}, {200, 200, Far}}}, true},
        {"from far off the left", {{{-32768, 0, 800}, {10, 5, 300}, {10, 200, 300}, {-32768, 239, 800}}}, true},
        {"from far off the left, steep", {{{-32768, -32768, 400}, {5, 200, 400}, {3, 32767, 400}, {-32768, -32768, 400}}}, true},
        {"ending at column -1", {{{-300, 10, 500}, {-1, 10, 500}, {-1, 100, 500}, {-300, 100, 500}}}, false},
        {"reaching column 0", {{{-300, 10, 500}, {0, 10, 500}, {0, 100, 500}, {-300, 100, 500}}}, true},
        {"starting at column 319", {{{319, 10, 500}, {400, 10, 500}, {400, 100, 500}, {319, 100, 500}}}, true},
        {"starting at column 320", {{{320, 10, 500}, {400, 10, 500}, {400, 100, 500}, {320, 100, 500}}}, false},
        {"four columns", {{{100, 10, 500}, {103, 50, 500}, {100, 90, 500}, {100, 10, 500}}}, true},
        {"five columns", {{{100, 10, 500}, {104, 50, 500}, {100, 90, 500}, {100, 10, 500}}}, true},
        {"six columns at the right edge", {{{314, 10, 500}, {319, 50, 500}, {314, 90, 500}, {314, 10, 500}}}, true},
        {"corners whose rows wrap", {{{0, -32768, 500}, {319, 100, 500}, {300, 100, 500}, {10, -32768, 500}}}, true},
        {"corners at the far ends of every range", {{{-32768, -32768, Far}, {32767, -32768, Near}, {32767, 32767, Far}, {-32768, 32767, Near}}}, true},
    };
    constexpr std::int32_t Farthest = 0x7FFFFFFF;
    for (Vector_Path path : Every_Path) {
        if (!Vector_Path_Available(path)) continue;
        for (const Limit_Case& c : cases) {
            // Gathered over both ways round, because a polygon may be drawn from one side and
            // skipped from the other.
            bool drew = false;
            for (const bool turned : {false, true}) {
                std::array<Test_Point, 4> corners = c.corners;
                // Swapping corners 1 and 3 turns the order 0, 1, 2, 3 into 0, 3, 2, 1. It works
                // for triangles as well: A, B, C, A becomes A, A, C, B, the same shape the other
                // way round.
                if (turned) std::swap(corners[1], corners[3]);
                Render_Rig fast;
                Render_Rig plain;
                fast.d().path = path;
                Draws r(5);
                Fill_Starting_State(r, fast, plain);
                // The starting state put random depths in the buffer. Clearing them keeps old
                // depths from hiding the polygon, and lets any depth below the farthest count as
                // drawn further down. The picture in the planes stays.
                Clear_Z_Buffer(fast.d());
                Clear_Z_Buffer(plain.d());
                Test_Model m;
                m.points.assign(5, Test_Point{});
                // Corners are points 0 to 3 and the shading point is 4. That point is placed at
                // depth 980 below, 20 nearer than the object's 1,000 and so well within the 65
                // allowed; no Exits is needed around the stages.
                m.polygons.push_back({{0, 1, 2, 3}, 4, 30});
                for (Render_Rig* rig : {&fast, &plain}) {
                    rig->Set_Object(rig->Place_Model(m), 0, 0, 0, 0, 0, 1000);
                    rig->Set_Point_List({corners[0], corners[1], corners[2], corners[3], {0, 0, 980}});
                }
                Draw_Polygons(fast.d());
                Draw_Polygons_Plain(plain.d());
                const std::string what = Path_Name(path) + c.what + (turned ? ", turned" : "");
                Expect_Same(fast, plain, what);
                drew = drew || std::any_of(fast.d().Z_Buffer.begin(), fast.d().Z_Buffer.end(), [](std::int32_t z) { return z != Farthest; });
                Clear_Z_Buffer(fast.d());
                EXPECT_TRUE(std::all_of(fast.d().Z_Buffer.begin(), fast.d().Z_Buffer.end(), [](std::int32_t z) { return z == Farthest; }))
                    << what << ": the clear left depths the polygon wrote";
            }
            EXPECT_EQ(drew, c.draws) << Path_Name(path) << c.what;
        }
    }
}

// Render_Object with the plain polygon stage.
void Render_Object_Plain(Demo& d) {
    // Follows the steps of Render_Object up to the polygon stage. The two must be kept in step, or
    // the test below would report differences that have nothing to do with the polygons.
    auto& w = d.render.Work_Record;
    const std::uint32_t model = Get_U32(&w[rec::Model_Offset]);
    if (!Model_Fits(d, model)) return;
    const std::uint16_t points = Get_U16(&d.model_data[model]);
    // Compared before the subtraction, because the budget wraps at 16 bits: 68 points from a
    // budget of 10 leaves 65,478, which no longer shows the shortage. The wrapped value is stored
    // even when the model is refused.
    const bool over = points > d.render.Point_Budget;
    d.render.Point_Budget = Wrap16u(d.render.Point_Budget - points);
    if (over) {
        d.platform.Pending_Message = Message::Out_Of_Points;
        return;
    }
    // Each object's points go to the start of the point list, over those of the object before.
    Put_U16(&w[rec::Point_Base], Point_List_Start);
    Transform_Points(d);
    Draw_Polygons_Plain(d);
}

TEST(Fast_And_Plain_Polygon_Stages, Agree_On_Random_Models_At_Random_Places) {
    int drawn = 0;
    for (Vector_Path path : Every_Path) {
        if (!Vector_Path_Available(path)) continue;
        Draws r(77031);
        for (int round = 0; round < 24; ++round) {
            Render_Rig fast;
            Render_Rig plain;
            fast.d().path = path;
            Fill_Starting_State(r, fast, plain);
            for (int object = 0; object < 3; ++object) {
                Test_Model m;
                const int corners = 60;
                // Now and then the model spans the whole 16-bit range, so that turning and moving
                // its points meets overflow; otherwise it is 20 to 3,000 units to a side of its
                // origin.
                const int scale = r.Chance(20) ? 32767 : r.In(20, 3000);
                for (int i = 0; i < corners; ++i)
                    m.points.push_back({static_cast<std::int16_t>(r.In(-scale, scale)), static_cast<std::int16_t>(r.In(-scale, scale)),
                                        static_cast<std::int16_t>(r.In(-scale, scale))});
                // Shading points no more than 65 units from the origin in any
                // direction, so no orientation is fatal.
                for (int i = 0; i < 8; ++i)
                    m.points.push_back({static_cast<std::int16_t>(r.In(-37, 37)), static_cast<std::int16_t>(r.In(-37, 37)),
                                        static_cast<std::int16_t>(r.In(-37, 37))});
                // Corners are points 0 to 59 and shading points 60 to 67. With at most 37 on each
                // axis a shading point lies no more than about 64.1 from the origin, the square
                // root of 3 * 37 * 37, which keeps it under the 65 of the fatal check.
                Add_Random_Polygons(r, m, 80, 0, corners, corners, 8);
                std::int16_t pos[3];
                for (auto& p : pos) {
                    switch (r.In(0, 3)) {
                    case 0: p = static_cast<std::int16_t>(r.In(-100, 100)); break;
                    case 1: p = static_cast<std::int16_t>(r.In(-32768, 32767)); break;
                    default: p = static_cast<std::int16_t>(r.In(-800, 800)); break;
                    }
                }
                // Most objects are put in front of the viewer at a distance that suits their size:
                // scale 3,000 gives 1,500 to 12,300. At scale 32,767 the upper end is 131,368, and
                // the cast wraps it into 16 bits, possibly behind the viewer.
                pos[2] = static_cast<std::int16_t>(r.Chance(70) ? r.In(scale / 2, 4 * scale + 300) : pos[2]);
                const auto a = static_cast<std::uint8_t>(r.In(0, 255));
                const auto b = static_cast<std::uint8_t>(r.In(0, 255));
                const auto c = static_cast<std::uint8_t>(r.In(0, 255));
                for (Render_Rig* rig : {&fast, &plain}) {
                    rig->Place_Model(m);
                    rig->Set_Object(Model_Data_Start, a, b, c, pos[0], pos[1], pos[2]);
                    // The budget is filled up for each object, so the 68 points of one model are
                    // not charged against the next.
                    rig->d().render.Point_Budget = Point_List_Entries;
                }
                // Called without Exits, since the shading points were chosen so that no
                // orientation is fatal.
                Render_Object(fast.d());
                Render_Object_Plain(plain.d());
                Expect_Same(fast, plain, Path_Name(path) + "round " + std::to_string(round) + ", object " + std::to_string(object));
                drawn += Count_Drawn(fast, Model_Data_Start, 80);
            }
        }
    }
    // Guards against draws that put nearly everything out of sight, where agreement would prove
    // little.
    EXPECT_GT(drawn, 500);
}

}  // namespace
}  // namespace zdemo::testing
