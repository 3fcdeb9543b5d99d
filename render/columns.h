// The columns of one polygon as Draw_Polygons works them out: the same top
// and bottom rows and depths as the column tables would hold after its edges,
// but for the polygon's own columns only, kept on the stack of the polygon
// stage and filled from there. Nothing outside the renderer sees them.
#pragma once

#include <array>
#include <cstdint>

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

// Where a fill writes: each plane at the back page, the Z_Buffer, the colour.
struct Fill_Target {
    std::array<std::uint8_t*, 4> plane{};
    std::int32_t* z_buffer = nullptr;
    std::uint8_t colour = 0;
};

// Fills the polygon's columns first to last into the target through the
// Z_Buffer, column by column.
void Fill_Polygon(const Polygon_Columns& c, const Fill_Target& t);

#if ZDEMO_X86_VECTORS
// The AVX-512 path of both steps at once, sixteen columns at a time (eight
// for the last eight or fewer), each group starting at the first column not
// yet filled: each group's columns are recorded from the edges in order, in
// registers, and filled, before the next group. first and last are the
// columns the edges reach, together.
void Draw_Edges_Avx512(const Edge_Run* edges, int count, int first, int last, const Fill_Target& t);
// The same by the AVX2 path, eight columns a register.
void Draw_Edges_Avx2(const Edge_Run* edges, int count, int first, int last, const Fill_Target& t);

// Both steps for a polygon of one to four columns (last - first at most 3)
// by the AVX2 path, the four columns side by side: what Fill_Polygon leaves
// after the edges are recorded into its columns, whatever the edges hold.
// Only for a processor with AVX2.
void Draw_Narrow_Avx2(const Edge_Run* edges, int count, int first, int last, const Fill_Target& t);
#endif

}  // namespace zdemo
