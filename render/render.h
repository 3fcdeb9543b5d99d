// The renderer: models drawn in place from the model-data area, points
// rotated and projected into the point list, polygons set up as per-column
// runs and filled through the Z_Buffer into the back page.
//
// render.h is the interface between the stages: transform (Transform_Points),
// polygon set-up (Draw_Polygons, Scan_Edge) and span fill (Fill_Columns).
#pragma once

#include <array>
#include <cstdint>

#include "data/data.h"

namespace zdemo {

struct Demo;

constexpr int Screen_Width = 320;
constexpr int Screen_Height = 240;
constexpr int Point_List_Entries = 7000;
constexpr std::uint16_t Point_List_Start = 6;  // Point_Base: the list follows 6 bytes of scratch
constexpr int Sine_Entries = 320;

// Model geometry, little-endian, read in place.
constexpr std::size_t Model_Header_Bytes = 4;
constexpr std::size_t Point_Record_Bytes = 8;
constexpr std::size_t Polygon_Record_Bytes = 12;

struct Column_Entry {
    std::int16_t top = 32000;
    std::int16_t bottom = -32000;
};

struct Column_Depth_Entry {
    std::int32_t top_depth = 0;
    std::int32_t bottom_depth = 0;
};

struct Render_State {
    std::array<std::uint8_t, Object_Record_Bytes> Work_Record{};
    std::uint16_t Point_Budget = Point_List_Entries;
    std::array<Column_Entry, Screen_Width> Column_Table{};
    std::array<Column_Depth_Entry, Screen_Width> Column_Depth_Table{};
};

// 32768 * sin(2 pi k / 256), truncated and held within +-32767; entries 256
// to 319 repeat 0 to 63 so that the cosine of a is entry a + 64.
extern const std::array<std::int16_t, Sine_Entries> Sine_Table;

void Render_Object(Demo& d);
void Transform_Points(Demo& d);
void Draw_Polygons(Demo& d);
// A and B are byte offsets of point-list entries in the model-data area.
void Scan_Edge(Demo& d, std::uint32_t a, std::uint32_t b);
void Fill_Columns(Demo& d, std::uint8_t colour);

}  // namespace zdemo
