// The star field: the coordinate table, spawning, moving, erasing and the
// slots' reuse.
#include <gtest/gtest.h>

#include <set>

#include "support/show_fixture.h"

namespace zdemo {
namespace {

constexpr std::size_t Star_Column = 194;

// A show with its background buffer and a shade table whose star column
// gives 100 + row, so every star colour tells its depth level.
struct Star_Show : testing::Show {
    Star_Show() {
        Demo& dm = d();
        dm.background.assign(Picture_Bytes, 0);
        std::uint8_t* shades = dm.data.palette_record.data() + Palette_Bytes;
        EXPECT_EQ(Shade_Table(dm), shades);
        for (std::size_t row = 0; row < 64; ++row) shades[row * 256 + Star_Column] = static_cast<std::uint8_t>(100 + row);
    }
    Star_State& stars() { return d().display.stars; }
    std::uint8_t Pixel(std::size_t offset) { return d().background[offset]; }
    std::size_t Lit_Pixels() {
        return static_cast<std::size_t>(
            std::count_if(d().background.begin(), d().background.end(), [](std::uint8_t b) { return b != 0; }));
    }
};

TEST(Star_Coords, HoldsTheStatedSetAfterItsFirstTwentyEntries) {
    const std::int16_t head[20] = {-300, -276, -816, -174, 192, 486,  1128,  180,  414,  216,
                                   1092, -648, -660, -678, -96, -426, 1134, -1236, -318, -708};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Star_Coords[static_cast<std::size_t>(i)], head[i]) << i;
    std::set<int> expected;
    for (int v = -1260; v <= 1254; v += 6)
        if (std::abs(v) >= 60 && v != 138) expected.insert(v);
    ASSERT_EQ(expected.size(), 400u);
    const std::set<int> held(Star_Coords.begin(), Star_Coords.end());
    EXPECT_EQ(held, expected);  // 400 entries, 400 distinct values: each value once
}

TEST(Spawn_Star, TheFirstThreeStarsOfARun) {
    Star_Show s;
    for (int i = 0; i < 3; ++i) Spawn_Star(s.d());
    const Star_State& st = s.stars();
    const std::int16_t x[] = {-1236, -318, -708};
    const std::int16_t y[] = {-648, -660, -678};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(st.Star_X[i], x[i]) << i;
        EXPECT_EQ(st.Star_Y[i], y[i]) << i;
        EXPECT_EQ(st.Star_Z[i], 4096) << i;
        EXPECT_EQ(st.Star_Pixel[i], No_Pixel) << i;
    }
    EXPECT_EQ(st.Star_Z[3], 0);
    EXPECT_EQ(st.Star_Count, 3);
    EXPECT_EQ(st.Coord_Index_X, 20);
    EXPECT_EQ(st.Coord_Index_Y, 14);
}

TEST(Star_Field_Step, TheFirstStepDrawsTwoFarStars) {
    Star_Show s;
    Star_Field_Step(s.d());
    const Star_State& st = s.stars();
    EXPECT_EQ(st.Star_Count, 2);
    EXPECT_EQ(st.Star_Z[0], 4063);
    EXPECT_EQ(st.Star_Z[1], 4063);
    EXPECT_EQ(st.Star_Pixel[0], 25683u);  // column 83, row 80
    EXPECT_EQ(st.Star_Pixel[1], 25420u);  // column 140, row 79
    EXPECT_EQ(s.Pixel(25683), 100);       // shade row 0
    EXPECT_EQ(s.Pixel(25420), 100);
    EXPECT_EQ(s.Lit_Pixels(), 2u);

    // The next step erases both and draws them one step nearer, in shade
    // row 1: the first moves to column 82, row 79; the second stays on its
    // pixel. Two new stars appear at depth 4063.
    Star_Field_Step(s.d());
    EXPECT_EQ(st.Star_Count, 4);
    EXPECT_EQ(st.Star_Z[0], 4030);
    EXPECT_EQ(st.Star_Pixel[0], 79u * 320 + 82);
    EXPECT_EQ(st.Star_Pixel[1], 25420u);
    EXPECT_EQ(s.Pixel(25683), 0);
    EXPECT_EQ(s.Pixel(79 * 320 + 82), 101);
    EXPECT_EQ(s.Pixel(25420), 101);
    EXPECT_EQ(s.Lit_Pixels(), 4u);
}

TEST(Move_Stars, ProjectsTruncatingTowardZeroAndShadesByDepth) {
    // One star in slot 0 at (x, y), depth z before the move.
    struct Case {
        std::int16_t x, y;
        std::uint16_t z;
        bool drawn;
        std::uint32_t offset;
        std::uint8_t colour;
    };
    const Case cases[] = {
        // -1236 * 256 / 4063 = -77.9: column 83; -648 * 256 / 4063 = -40.8: row 80.
        {-1236, -648, 4096, true, 80 * 320 + 83, 100},
        // At depth 127, -60 * 256 / 127 = -120.9 truncates to -120: row 0
        // (rounding down would put it off the top); 60 * 256 / 127 = 120.9:
        // column 280; level (4096 - 127) / 64 = 62.
        {60, -60, 160, true, 0 * 320 + 280, 162},
        // 1254 * 256 / 2007 = 159.95: column 319, the last.
        {1254, 60, 2040, true, (120 + 7) * 320 + 319, 100 + (4096 - 2007) / 64},
        // 1254 * 256 / 1974 = 162.6: past the right edge.
        {1254, 60, 2007, false, 0, 0},
        // Rows: 1254 * 256 / 2697 = 119.03: row 239; at 2664, 120.5: gone.
        {60, 1254, 2730, true, 239 * 320 + 160 + 60 * 256 / 2697, 100 + (4096 - 2697) / 64},
        {60, 1254, 2697, false, 0, 0},
        // Depth 35 - 33 = 2: the star dies before it is projected.
        {0, 0, 35, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << " at " << c.z);
        Star_Show s;
        Star_State& st = s.stars();
        st.Star_X[0] = c.x;
        st.Star_Y[0] = c.y;
        st.Star_Z[0] = c.z;
        st.Star_Count = 1;
        Move_Stars(s.d());
        if (c.drawn) {
            EXPECT_EQ(st.Star_Z[0], c.z - 33);
            EXPECT_EQ(st.Star_Count, 1);
            EXPECT_EQ(st.Star_Pixel[0], c.offset);
            EXPECT_EQ(s.Pixel(c.offset), c.colour);
            EXPECT_EQ(s.Lit_Pixels(), 1u);
        } else {
            EXPECT_EQ(st.Star_Z[0], 0);
            EXPECT_EQ(st.Star_Count, 0);
            EXPECT_EQ(st.Star_Pixel[0], No_Pixel);
            EXPECT_EQ(s.Lit_Pixels(), 0u);
        }
    }
}

TEST(Move_Stars, AStarLeavingTheScreenIsErasedAndNotDrawn) {
    Star_Show s;
    Star_State& st = s.stars();
    st.Star_X[0] = 1254;
    st.Star_Y[0] = 60;
    st.Star_Z[0] = 2040;
    st.Star_Count = 1;
    Move_Stars(s.d());
    const std::uint32_t last = st.Star_Pixel[0];
    ASSERT_NE(last, No_Pixel);
    ASSERT_NE(s.Pixel(last), 0);
    Move_Stars(s.d());  // off the right edge now
    EXPECT_EQ(st.Star_Z[0], 0);
    EXPECT_EQ(st.Star_Count, 0);
    EXPECT_EQ(s.Pixel(last), 0);
    EXPECT_EQ(s.Lit_Pixels(), 0u);
    // The dead slot keeps zeroing its last pixel, step after step, until the
    // slot is reused.
    s.d().background[last] = 55;
    Move_Stars(s.d());
    EXPECT_EQ(s.Pixel(last), 0);
    Spawn_Star(s.d());
    EXPECT_EQ(st.Star_Pixel[0], No_Pixel);
    s.d().background[last] = 55;
    st.Star_Z[0] = 0;  // keep the new star from drawing: only the erase is looked at
    st.Star_Count = 0;
    Move_Stars(s.d());
    EXPECT_EQ(s.Pixel(last), 55);
}

TEST(Spawn_Star, ReusesTheLowestFreeSlot) {
    Star_Show s;
    Star_State& st = s.stars();
    for (int i = 0; i < 10; ++i) Spawn_Star(s.d());
    st.Star_Z[7] = 0;
    st.Star_Z[3] = 0;
    st.Star_Pixel[3] = 1234;
    st.Star_Count = 8;
    const std::int16_t next_x = Star_Coords[st.Coord_Index_X];
    Spawn_Star(s.d());
    EXPECT_EQ(st.Star_Z[3], 4096);
    EXPECT_EQ(st.Star_X[3], next_x);
    EXPECT_EQ(st.Star_Pixel[3], No_Pixel);
    EXPECT_EQ(st.Star_Z[7], 0);
    EXPECT_EQ(st.Star_Z[10], 0);
    EXPECT_EQ(st.Star_Count, 9);
    Spawn_Star(s.d());
    EXPECT_EQ(st.Star_Z[7], 4096);
    EXPECT_EQ(st.Star_Z[10], 0);
}

TEST(Spawn_Star, MovesBothIndicesOnAndKeepsThemApart) {
    struct Case {
        std::uint16_t x, y;            // before
        std::uint16_t next_x, next_y;  // after
    };
    const Case cases[] = {
        {17, 11, 18, 12},
        {398, 5, 399, 6},
        {398, 399, 399, 0},  // the vertical index wraps at 400
        {399, 200, 0, 202},  // the horizontal one wraps: the vertical moves on by two
        {399, 10, 0, 12},
        {399, 397, 0, 399},
        {399, 398, 0, 1},    // by three, for two would land on 0, where X now is
        {399, 0, 0, 2},
        {5, 399, 6, 0},
    };
    for (const Case& c : cases) {
        Star_Show s;
        Star_State& st = s.stars();
        st.Coord_Index_X = c.x;
        st.Coord_Index_Y = c.y;
        Spawn_Star(s.d());
        EXPECT_EQ(st.Star_X[0], Star_Coords[c.x]);
        EXPECT_EQ(st.Star_Y[0], Star_Coords[c.y]);
        EXPECT_EQ(st.Coord_Index_X, c.next_x) << c.x << ", " << c.y;
        EXPECT_EQ(st.Coord_Index_Y, c.next_y) << c.x << ", " << c.y;
    }
}

TEST(Star_Field_Step, TheFieldFillsUpAndAFullFieldSpawnsNothing) {
    Star_Show s;
    Star_State& st = s.stars();
    bool full_seen = false;
    for (int step = 1; step <= 3000; ++step) {
        const bool full = st.Star_Count == Star_Slots;
        const std::uint16_t x = st.Coord_Index_X, y = st.Coord_Index_Y;
        Star_Field_Step(s.d());
        if (full) {
            // Both spawns did nothing: the indices stay and no slot took a new star.
            full_seen = true;
            ASSERT_EQ(st.Coord_Index_X, x);
            ASSERT_EQ(st.Coord_Index_Y, y);
            for (std::size_t i = 0; i < Star_Slots; ++i) ASSERT_NE(st.Star_Z[i], 4063) << i;
        }
        ASSERT_LE(st.Star_Count, Star_Slots);
        // The count is the number of live slots.
        ASSERT_EQ(st.Star_Count, std::count_if(st.Star_Z.begin(), st.Star_Z.end(), [](std::uint16_t v) { return v; }));
        // Every star leaves by the edge of the screen, long before it could
        // reach the viewer: no live star is ever this near.
        for (std::size_t i = 0; i < Star_Slots; ++i) ASSERT_TRUE(st.Star_Z[i] == 0 || st.Star_Z[i] >= 96) << i;
        if (step == 70) {
            EXPECT_GE(st.Star_Count, 120);
        }
        if (step > 80) {
            ASSERT_GE(st.Star_Count, 120) << step;
        }
    }
    EXPECT_TRUE(full_seen);
    // Nothing stale is left: every lit pixel is a live star's.
    std::set<std::uint32_t> live;
    for (std::size_t i = 0; i < Star_Slots; ++i)
        if (st.Star_Z[i] != 0) live.insert(st.Star_Pixel[i]);
    for (std::uint32_t i = 0; i < Picture_Bytes; ++i)
        if (s.Pixel(i) != 0) {
            ASSERT_TRUE(live.count(i)) << i;
        }
}

// Slots whose pixels meet: the middle of the screen is where a star at
// x = y = 0 lands at any depth, and (290, 120) where a star at x = 1000,
// y = 0 lands from depth 2000.
TEST(Move_Stars, EachSlotErasesMovesAndDrawsBeforeTheNext) {
    constexpr std::uint32_t Middle = 120 * 320 + 160;
    constexpr std::uint32_t Right = 120 * 320 + 290;
    constexpr std::uint32_t Corner = 5;
    struct Star {
        std::int16_t x;
        std::uint16_t z;  // 0: a free slot
        std::uint32_t pixel;
    };
    struct Case {
        const char* what;
        Star slot0, slot1;
        std::uint8_t middle, right, corner;  // the three pixels afterwards
    };
    // A star at depth 1000 is drawn at 967 (level 48), one at 2000 at 1967
    // (level 33).
    const Case cases[] = {
        {"slot 1 erases the pixel slot 0 has just drawn", {0, 1000, Corner}, {1000, 2000, Middle}, 0, 133, 0},
        {"slot 1 draws where slot 0 erased", {1000, 2000, Middle}, {0, 1000, Corner}, 148, 133, 0},
        {"a slot draws where it erased itself", {0, 1000, Middle}, {1000, 2000, Corner}, 148, 133, 0},
        {"a free slot erases before a later slot draws", {0, 0, Middle}, {0, 1000, Corner}, 148, 0x77, 0},
        {"a free slot erases what an earlier slot drew", {0, 1000, Corner}, {0, 0, Middle}, 0, 0x77, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Star_Show s;
        std::fill(s.d().background.begin(), s.d().background.end(), std::uint8_t{0x77});
        Star_State& st = s.stars();
        const Star stars[2] = {c.slot0, c.slot1};
        for (std::size_t i = 0; i < 2; ++i) {
            st.Star_X[i] = stars[i].x;
            st.Star_Y[i] = 0;
            st.Star_Z[i] = stars[i].z;
            st.Star_Pixel[i] = stars[i].pixel;
            if (stars[i].z != 0) ++st.Star_Count;
        }
        Move_Stars(s.d());
        EXPECT_EQ(s.Pixel(Middle), c.middle);
        EXPECT_EQ(s.Pixel(Right), c.right);
        EXPECT_EQ(s.Pixel(Corner), c.corner);
        EXPECT_EQ(s.Pixel(Middle + 1), 0x77);  // nothing else is touched
    }
}

}  // namespace
}  // namespace zdemo
