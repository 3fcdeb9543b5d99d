// A Demo set up for drawing: the memory areas the start-up would take, a
// shade table that tells rows apart, models written into the model-data area
// and Work_Record filled as Draw_Objects fills it.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "driver/demo.h"
#include "render/plain.h"
#include "support/column_tables.h"
#include "support/show_fixture.h"
#include "tools/datafile/datafile_writer.h"

namespace zdemo::testing {

// Models as the data-file writer takes them; Test_Point also serves for
// point-list entries (column, row, depth).
using Test_Point = tools::Model_Point;
using Test_Polygon = tools::Model_Polygon;
using Test_Model = tools::Model;

// The model's bytes as the data-file writer encodes them, with the unused
// point bytes set to 0xEE and Draw_Colour to 0xDD, so a stray read or a
// missing write shows.
std::vector<std::uint8_t> Encode_Test_Model(const Test_Model& model);

// Shapes with every outward face clockwise seen from outside, and one
// shading point per face at distance shade_length along its normal.
Test_Model Box_Model(std::int16_t half_x, std::int16_t half_y, std::int16_t half_z, std::uint8_t colour,
                     std::int16_t shade_length = 60);
Test_Model Sphere_Model(int radius, int stacks, int slices, std::uint8_t colour, std::int16_t shade_length = 60);
// A dart of triangles, some stored with vertex 3 equal to vertex 0 and some
// with vertex 3 equal to vertex 2.
Test_Model Dart_Model(std::uint8_t colour);

// The value of Shade_Table at row r, column c in every rig: distinct for the
// 64 rows of one column.
constexpr std::uint8_t Rig_Shade(int row, int column) { return static_cast<std::uint8_t>(column + 4 * row); }

constexpr std::uint8_t Unwritten_Draw_Colour = 0xDD;

// Whole numbers drawn evenly from lo to hi inclusive, by a rule of our own so
// that the draws are the same with every standard library and every run.
class Draws {
public:
    explicit Draws(std::uint32_t initial) : engine_(initial) {}
    std::int32_t In(std::int32_t lo, std::int32_t hi) {
        const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo) + 1;
        return static_cast<std::int32_t>(lo + static_cast<std::int64_t>(engine_() % span));
    }
    bool Chance(int percent) { return In(0, 99) < percent; }

private:
    std::mt19937 engine_;
};

struct Render_Rig {
    Show show;
    // The column tables of the tests' Scan_Edge and Fill_Columns.
    Column_Tables tables;
    Render_Rig();
    Demo& d() { return show.d(); }

    // Writes the model at offset (the first model's place by default) and
    // returns the offset.
    std::uint32_t Place_Model(const std::vector<std::uint8_t>& bytes, std::uint32_t offset = Model_Data_Start);
    std::uint32_t Place_Model(const Test_Model& model, std::uint32_t offset = Model_Data_Start) {
        return Place_Model(Encode_Test_Model(model), offset);
    }
    // Fills Work_Record as Draw_Objects copies a stored record into it.
    // The stored Point_Base is deliberately not 6.
    void Set_Object(std::uint32_t model_offset, std::uint8_t angle_x, std::uint8_t angle_y, std::uint8_t angle_z,
                    std::int16_t pos_x, std::int16_t pos_y, std::int16_t pos_z, std::uint16_t point_base = 0x1234);
    // Writes point-list entries 0, 1, ... directly, as Transform_Points would.
    void Set_Point_List(const std::vector<Test_Point>& screen_points);
    Test_Point Point_List_Entry(int i) const;
    std::uint8_t Draw_Colour(std::uint32_t model_offset, int polygon) const;

    // A frame as Draw_Objects runs it for one object.
    void Render();

    // Pixel (x, y) of the page at page_offset by the planar rule.
    std::uint8_t Pixel(int x, int y, std::uint32_t page_offset = 0) const;
    std::int32_t Depth_At(int x, int y) const { return show.demo->Z_Buffer[static_cast<std::size_t>(320 * y + x)]; }
    int Pixels_Of_Colour(std::uint8_t colour, std::uint32_t page_offset = 0) const;
};

// The 19,200 bytes of each of the four planes of a page, plane 0 first.
std::uint64_t Page_Hash(const Demo& d, std::uint32_t page_offset);
std::uint64_t Z_Buffer_Hash(const Demo& d);

}  // namespace zdemo::testing
