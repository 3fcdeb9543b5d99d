// The renderer's records: the screen's size, the point list's room, the
// model geometry, the box of what a frame has written, plain data that every
// layer of the show may read (driver/demo.h holds them); the routines are in
// render/render.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "data/data_state.h"
#include "pc/wrap.h"

namespace zdemo {

constexpr int Screen_Width = 320;
constexpr int Screen_Height = 240;
constexpr int Point_List_Entries = 7000;
constexpr std::uint16_t Point_List_Start = 6;  // Point_Base: the list follows 6 bytes of scratch

// The model geometry, as the data file holds it in the model-data area and
// the renderer reads it in place, little-endian.
constexpr std::size_t Model_Header_Bytes = 4;
constexpr std::size_t Point_Record_Bytes = 8;
constexpr std::size_t Polygon_Record_Bytes = 12;

// Field offsets inside a polygon record.
namespace poly {
constexpr std::size_t Vertex = 0;  // four unsigned 16-bit indices
constexpr std::size_t Shade_Point = 8;
constexpr std::size_t Base_Colour = 10;
constexpr std::size_t Draw_Colour = 11;
}  // namespace poly

// The column tables' reset values: a top of Column_Untouched marks a column
// that the polygon does not reach.
constexpr std::int16_t Column_Untouched = 32000;
constexpr std::int16_t Column_Bottom_Reset = -32000;

// A rectangle of the screen, columns and rows inclusive; empty when either
// range is.
struct Screen_Box {
    std::int16_t left = 0;
    std::int16_t right = Screen_Width - 1;
    std::int16_t top = 0;
    std::int16_t bottom = Screen_Height - 1;
    bool Empty() const { return left > right || top > bottom; }
};
constexpr Screen_Box Whole_Box{0, Screen_Width - 1, 0, Screen_Height - 1};
constexpr Screen_Box No_Box{Screen_Width, -1, Screen_Height, -1};

struct Render_State {
    std::array<std::uint8_t, Object_Record_Bytes> Work_Record{};
    std::uint16_t Point_Budget = Point_List_Entries;
    // The pixels whose Z_Buffer entries a fill may have written since the
    // buffer was last cleared: everything outside still holds the farthest
    // depth, so Clear_Z_Buffer stores only this box. It starts as the whole
    // screen, so the first clear covers every entry whatever the buffer held.
    Screen_Box z_written = Whole_Box;
};

}  // namespace zdemo
