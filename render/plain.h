// The polygon stage written the long way: all 320 columns reset
// and swept per polygon, every pixel addressed by the planar rule and written
// through the Map Mask. Same results as the show's path, pixel for pixel;
// kept as its reference by the tests and the benchmarks, in a library of its
// own that the show does not link.
#pragma once

#include <array>
#include <cstdint>

#include "render/render.h"

namespace zdemo {

struct Column_Entry {
    std::int16_t top = Column_Untouched;
    std::int16_t bottom = Column_Bottom_Reset;
};

struct Column_Depth_Entry {
    Fixed top_depth = 0;
    Fixed bottom_depth = 0;
};

// A range of screen columns, first to last inclusive; empty when first > last.
struct Column_Span {
    std::int16_t first = 0;
    std::int16_t last = Screen_Width - 1;
    bool Empty() const { return first > last; }
};
constexpr Column_Span Whole_Screen{0, Screen_Width - 1};
constexpr Column_Span No_Columns{Screen_Width, -1};

// The column tables of Scan_Edge and Fill_Columns: an entry is meaningful
// only where its column was reached since the last reset.
struct Column_Tables {
    std::array<Column_Entry, Screen_Width> Column_Table{};
    std::array<Column_Depth_Entry, Screen_Width> Column_Depth_Table{};
    // The columns recorded into since the table was last reset: only these
    // can differ from the reset values. It starts as the whole screen, so the
    // first reset covers every column whatever the table held.
    Column_Span Touched = Whole_Screen;
};

// Every polygon over tables of its own, all 320 columns reset per polygon.
void Draw_Polygons_Plain(Demo& d);
// a and b are byte offsets of point-list entries in the model-data area.
void Scan_Edge_Plain(Demo& d, Column_Tables& t, std::uint32_t a, std::uint32_t b);
void Fill_Columns_Plain(Demo& d, const Column_Tables& t, std::uint8_t colour);

}  // namespace zdemo
