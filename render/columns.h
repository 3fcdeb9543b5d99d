// The columns of one polygon as Draw_Polygons works them out: the same top
// and bottom rows and depths as the column tables would hold after its edges,
// but for the polygon's own columns only, kept on the stack of the polygon
// stage and filled from there. Nothing outside the renderer sees them.
#pragma once

#include <array>
#include <cstdint>

#include "driver/demo.h"
#include "pc/vector_path.h"
#include "pc/wrap.h"
#include "render/render.h"

namespace zdemo {

struct Polygon_Columns {
    // Entry i is screen column first + i, for the columns first to last.
    std::int32_t first = 0;
    std::int32_t last = -1;
    std::array<std::int32_t, Screen_Width> top;
    std::array<std::int32_t, Screen_Width> bottom;
    std::array<Fixed, Screen_Width> top_depth;
    std::array<Fixed, Screen_Width> bottom_depth;
};

// One edge of a polygon as its columns see it: the columns x to x + n - 1
// (on the screen, n at least 1), with the row and depth of column x and their
// steps per column, those of Scan_Edge. Column x + k has row and depth
// y + k y_step and depth + k depth_step, wrapping as the stepping does.
struct Edge_Run {
    std::int32_t x;
    std::int32_t n;
    Fixed y;
    Fixed y_step;
    Fixed depth;
    Fixed depth_step;
};

// Sets up the edge from a to b as Scan_Edge steps it, on the screen's
// columns only; false when it records nothing (both ends in one column, or
// wholly off the screen's sides).
bool Set_Up_Edge(Screen_Point a, Screen_Point b, Edge_Run* e);

// Records the edge into the polygon's columns, which must hold its columns,
// by the rule of the column tables: a row at or above a column's top takes
// the top and its depth, one at or below its bottom the bottom and its
// depth, so that on equal rows the later edge's depth replaces the earlier
// one's.
void Record_Edge(Polygon_Columns& c, const Edge_Run& e);

// The vector paths divide 32-bit integers in double precision, several at
// once, and truncate: that is the exact truncated quotient, since an error
// in the last of 53 bits cannot carry a quotient of at most 2^31 across a
// whole number, which lies at least 1/divisor away.

// Where a fill writes: each plane at the back page, the Z_Buffer, the colour.
struct Fill_Target {
    std::array<std::uint8_t*, 4> plane{};
    std::int32_t* z_buffer = nullptr;
    std::uint8_t colour = 0;
};

// One column's run after clipping to the screen's rows.
struct Column_Run {
    std::int32_t row = 0;   // first row drawn
    std::int32_t rows = 0;  // rows drawn; none when 0 or less
    Fixed depth = 0;        // depth at the first row drawn
    Fixed step = 0;         // depth step from row to row
};

// Fills column x's run through the Z_Buffer: each row's pixel is drawn, and
// its entry takes the depth, when the depth is nearer than the entry.
inline void Fill_Run(const Fill_Target& t, int x, const Column_Run& run) {
    std::uint8_t* const plane = t.plane[static_cast<std::size_t>(x & 3)] + (x >> 2);
    std::int32_t* const z_column = t.z_buffer + x;
    // Read once: a byte stored to the plane might otherwise be taken to
    // change it.
    const std::uint8_t colour = t.colour;
    Fixed depth = run.depth;
    // Each entry and byte is found from its row: a pointer stepped on after
    // the last row would point past the end of the buffer.
    for (std::int32_t y = run.row; y < run.row + run.rows; ++y) {
        std::int32_t* const z = z_column + y * Screen_Width;
        // An equal depth does not draw: the polygon drawn first keeps it.
        if (depth < *z) {
            *z = depth;
            plane[y * static_cast<std::int32_t>(Row_Pitch)] = colour;
        }
        depth = Add32(depth, run.step);
    }
}

// Fills the polygon's columns first to last into the target through the
// Z_Buffer, column by column.
void Fill_Polygon(const Polygon_Columns& c, const Fill_Target& t);

#if ZDEMO_X86_VECTORS
// Both steps at once by the AVX-512 path, sixteen columns at a time (eight
// for the last eight or fewer), each group starting at the first column not
// yet filled: each group's columns are recorded from the edges in order, in
// registers, and filled, before the next group; a polygon of up to three
// columns has its columns side by side instead, each run filled on its own.
// first and last are the columns the edges reach, together.
void Draw_Edges_Avx512(const Edge_Run* edges, int count, int first, int last, const Fill_Target& t);
// The same by the AVX2 path, its sixteen columns in two registers.
void Draw_Edges_Avx2(const Edge_Run* edges, int count, int first, int last, const Fill_Target& t);

#endif

}  // namespace zdemo
