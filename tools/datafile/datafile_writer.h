// Writes data files: models, objects and palette records, in the format the
// show's loader reads. The tests use it for their fixtures and the asset
// builder for the show's own data file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zdemo::tools {

struct Model_Point {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
};

struct Model_Polygon {
    std::array<std::uint16_t, 4> vertex{};  // vertex 3 equal to vertex 0 for a triangle
    std::uint16_t shade_point = 0;
    std::uint8_t base_colour = 0;
};

struct Model {
    std::vector<Model_Point> points;
    std::vector<Model_Polygon> polygons;
};

// The model's bytes: point count, polygon count, points, polygons.
std::vector<std::uint8_t> Encode_Model(const Model& model);

// An object's starting record (Model_Offset is filled by the loader).
struct Object_Start {
    std::uint16_t point_base = 0;
    std::uint8_t angle_x = 0;
    std::uint8_t angle_y = 0;
    std::uint8_t angle_z = 0;
    std::int16_t pos_x = 0;
    std::int16_t pos_y = 0;
    std::int16_t pos_z = 0;
    std::uint8_t visible = 1;
};

// The 24-byte object payload: the record, then the model's name.
std::vector<std::uint8_t> Encode_Object(const Object_Start& start, const std::string& model_name);

class Data_File_Writer {
public:
    // Entries are written in the order they are added.
    void Add_Model(const std::string& name, const Model& model);
    void Add_Object(const std::string& name, const Object_Start& start, const std::string& model_name);
    void Add_Palette_Record(const std::vector<std::uint8_t>& record);  // normally 17,152 bytes
    // Any entry with raw payload bytes (bad files for the tests).
    void Add_Entry(const std::string& name, std::uint8_t type, const std::vector<std::uint8_t>& payload);

    // The file: the 6-byte header, the payloads, then the directory.
    std::vector<std::uint8_t> Bytes() const;

private:
    struct Entry {
        std::string name;
        std::uint8_t type = 0;
        std::vector<std::uint8_t> payload;
    };
    std::vector<Entry> entries_;
};

}  // namespace zdemo::tools
