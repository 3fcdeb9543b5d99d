// The star field: up to 150 single-pixel stars streaming out of the centre of
// the background buffer.
#include <cassert>

#include "data/data.h"
#include "display/display.h"
#include "driver/demo.h"
#include "pc/wrap.h"
#include "platform/platform.h"

namespace zdemo {

namespace {

// The coordinate table holds 400 distinct multiples of 6 between -1260 and
// 1254, none smaller than 60 in magnitude: all 401 such values except 138.
// Its first twenty entries are fixed; the other 380 values follow in a fixed
// shuffled order, made here at compile time: take them in ascending order and
// run a Fisher-Yates shuffle from the last entry down, where for position i
// the 32-bit generator state = state * 1664525 + 1013904223 (mod 2^32)
// advances once and entry i trades places with entry (state >> 8) mod (i + 1).
// The generator starts from 12345. Any fixed order serves; this one must stay,
// because every picture of the star field depends on it.
constexpr std::int16_t Star_Coords_Lowest = -1260;
constexpr std::int16_t Star_Coords_Highest = 1254;
constexpr std::int16_t Star_Coords_Step = 6;
constexpr std::int16_t Star_Coords_Least_Magnitude = 60;
constexpr std::int16_t Star_Coords_Left_Out = 138;
constexpr std::uint32_t Shuffle_Start_State = 12345;

constexpr std::array<std::int16_t, 20> Star_Coords_Head = {
    -300, -276, -816, -174, 192, 486, 1128, 180, 414, 216, 1092, -648, -660, -678, -96, -426, 1134, -1236, -318, -708,
};

constexpr bool In_Head(std::int16_t v) {
    for (std::int16_t h : Star_Coords_Head)
        if (h == v) return true;
    return false;
}

constexpr bool In_Star_Set(int v) {
    const int magnitude = v < 0 ? -v : v;
    return v >= Star_Coords_Lowest && v <= Star_Coords_Highest && v % Star_Coords_Step == 0 &&
           magnitude >= Star_Coords_Least_Magnitude && v != Star_Coords_Left_Out;
}

constexpr std::array<std::int16_t, Star_Coords_Entries> Make_Star_Coords() {
    std::array<std::int16_t, Star_Coords_Entries> table{};
    std::size_t n = 0;
    for (std::int16_t h : Star_Coords_Head) table[n++] = h;
    const std::size_t tail_start = n;
    for (int v = Star_Coords_Lowest; v <= Star_Coords_Highest; v += Star_Coords_Step) {
        if (!In_Star_Set(v) || In_Head(static_cast<std::int16_t>(v))) continue;
        table[n++] = static_cast<std::int16_t>(v);  // a table overrun here stops the compilation
    }
    std::uint32_t state = Shuffle_Start_State;
    for (std::size_t i = n - tail_start - 1; i > 0; --i) {
        state = state * 1664525u + 1013904223u;
        const std::size_t j = (state >> 8) % (i + 1);
        const std::int16_t t = table[tail_start + i];
        table[tail_start + i] = table[tail_start + j];
        table[tail_start + j] = t;
    }
    return table;
}

constexpr bool Head_In_Star_Set() {
    for (std::int16_t h : Star_Coords_Head)
        if (!In_Star_Set(h)) return false;
    return true;
}
static_assert(Head_In_Star_Set(), "the fixed entries belong to the set");

constexpr std::uint16_t Star_Start_Depth = 4096;
constexpr int Star_Least_Depth = 2;  // a star at this depth or nearer dies
constexpr int Centre_X = Screen_Width / 2;
constexpr int Centre_Y = Screen_Height / 2;
constexpr int Depth_Level_Units = 64;
constexpr std::size_t Star_Shade_Column = 194;

void Kill_Star(Star_State& s, std::size_t slot) {
    s.Star_Z[slot] = 0;
    s.Star_Count = Add16u(s.Star_Count, -1);
}

}  // namespace

constinit const std::array<std::int16_t, Star_Coords_Entries> Star_Coords = Make_Star_Coords();

void Star_Field_Step(Demo& d) {
    Spawn_Star(d);
    Spawn_Star(d);
    Move_Stars(d);
}

void Spawn_Star(Demo& d) {
    Star_State& s = d.display.stars;
    if (s.Star_Count >= Star_Slots) return;
    // Fewer than 150 alive, so a free slot exists; the lowest is taken.
    std::size_t slot = 0;
    while (slot < Star_Slots && s.Star_Z[slot] != 0) ++slot;
    if (slot == Star_Slots) return;  // a count out of step with the slots
    s.Star_X[slot] = Star_Coords[s.Coord_Index_X];
    s.Star_Y[slot] = Star_Coords[s.Coord_Index_Y];
    s.Star_Z[slot] = Star_Start_Depth;
    s.Star_Pixel[slot] = No_Pixel;
    s.Star_Count = Add16u(s.Star_Count, 1);

    s.Coord_Index_X = Add16u(s.Coord_Index_X, 1);
    if (s.Coord_Index_X >= Star_Coords_Entries) {
        s.Coord_Index_X = 0;
        s.Coord_Index_Y = Add16u(s.Coord_Index_Y, 1);
    }
    // The vertical index never rests where the horizontal one is, so each
    // horizontal value meets a different vertical one.
    do {
        s.Coord_Index_Y = Add16u(s.Coord_Index_Y, 1);
        if (s.Coord_Index_Y >= Star_Coords_Entries) s.Coord_Index_Y = 0;
    } while (s.Coord_Index_Y == s.Coord_Index_X);
}

void Move_Stars(Demo& d) {
    Star_State& s = d.display.stars;
    assert(d.background.size() >= Picture_Bytes);
    std::uint8_t* background = d.background.data();
    const std::uint8_t* shades = Shade_Table(d);
    for (std::size_t slot = 0; slot < Star_Slots; ++slot) {
        // The last pixel is erased even for a slot whose star has died: only
        // a new star resets it.
        const std::uint32_t last = s.Star_Pixel[slot];
        if (last != No_Pixel && last < Picture_Bytes) background[last] = 0;
        if (s.Star_Z[slot] == 0) continue;

        const int z = s.Star_Z[slot] - s.Star_Speed;
        if (z <= Star_Least_Depth) {
            Kill_Star(s, slot);
            continue;
        }
        s.Star_Z[slot] = static_cast<std::uint16_t>(z);
        // Division truncates toward zero, as IDIV does. A star seen on the
        // screen in one step lies at most twelve times as far out in the
        // next, so both quotients fit in 16 bits.
        const int sx = s.Star_X[slot] * 256 / z + Centre_X;
        if (sx < 0 || sx >= Screen_Width) {
            Kill_Star(s, slot);
            continue;
        }
        const int sy = s.Star_Y[slot] * 256 / z + Centre_Y;
        if (sy < 0 || sy >= Screen_Height) {
            Kill_Star(s, slot);
            continue;
        }
        const std::uint32_t offset = static_cast<std::uint32_t>(sy * Screen_Width + sx);
        const auto level = static_cast<std::size_t>((Star_Start_Depth - z) / Depth_Level_Units);
        background[offset] = shades[level * 256 + Star_Shade_Column];
        s.Star_Pixel[slot] = offset;
    }
}

}  // namespace zdemo
