/*
 * Encodes models and objects as little-endian records and joins them into one data file: a header,
 * the payloads in the order they were added, then a directory that locates each of them. The Add
 * methods only collect entries in entries_; Bytes works out the layout from them and changes
 * nothing, so it can be called again after more entries are added. Names, counts or totals too
 * large for their fields throw std::invalid_argument instead of being cut.
 */
#include "tools/datafile/datafile_writer.h"

#include <stdexcept>

namespace zdemo::tools {

namespace {

// The directory's offset in 4 bytes and the entry count in 2. Bytes starts its offsets from this
// value, so it must match what is written there.
constexpr std::size_t Header_Bytes = 6;
// 8 bytes of name, 1 of type, 4 of offset and 4 of size.
constexpr std::size_t Dir_Entry_Bytes = 17;
constexpr std::size_t Name_Bytes = 8;
constexpr std::uint8_t Type_Model = 1;
constexpr std::uint8_t Type_Object = 2;
constexpr std::uint8_t Type_Palette_Record = 3;

// Low byte first on any host: 0x1234 is written as 34 12.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A name as the file holds it: its bytes, padded with blanks to 8.
void Put_Name(std::vector<std::uint8_t>& out, const std::string& name) {
    if (name.size() > Name_Bytes) throw std::invalid_argument("name longer than 8 bytes: " + name);
    for (std::size_t i = 0; i < Name_Bytes; ++i)
        out.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : std::uint8_t{' '});
}

// Without this test the cast would wrap, and 65,536 points would be stored as a count of 0.
std::uint16_t Count16(std::size_t n, const char* what) {
    if (n > 0xFFFF) throw std::invalid_argument(std::string("more than 65,535 ") + what);
    return static_cast<std::uint16_t>(n);
}

}  // namespace

// 4 bytes of counts, 8 for each point and 12 for each polygon: four vertices, the shade point, the
// colour and a work byte. A model of 3 points and 1 polygon takes 4 + 24 + 12 = 40 bytes.
std::vector<std::uint8_t> Encode_Model(const Model& model) {
    std::vector<std::uint8_t> out;
    out.reserve(4 + 8 * model.points.size() + 12 * model.polygons.size());
    Put16(out, Count16(model.points.size(), "points"));
    Put16(out, Count16(model.polygons.size(), "polygons"));
    for (const Model_Point& p : model.points) {
        Put16(out, static_cast<std::uint16_t>(p.x));
        Put16(out, static_cast<std::uint16_t>(p.y));
        Put16(out, static_cast<std::uint16_t>(p.z));
        Put16(out, 0);  // not read by the renderer
    }
    for (const Model_Polygon& q : model.polygons) {
        for (std::uint16_t v : q.vertex) Put16(out, v);
        Put16(out, q.shade_point);
        out.push_back(q.base_colour);
        out.push_back(0);  // Draw_Colour: the renderer's work byte
    }
    return out;
}

// The record is always 24 bytes: 4 + 2 + 3 + 6 + 1 and the 8 of the name. The model is referred to
// by name alone.
std::vector<std::uint8_t> Encode_Object(const Object_Start& start, const std::string& model_name) {
    std::vector<std::uint8_t> out;
    out.reserve(24);
    Put32(out, 0);  // Model_Offset: filled by the loader
    Put16(out, start.point_base);
    out.push_back(start.angle_x);
    out.push_back(start.angle_y);
    out.push_back(start.angle_z);
    // The cast keeps the two's complement bits, so a position of -2 is written as FE FF.
    Put16(out, static_cast<std::uint16_t>(start.pos_x));
    Put16(out, static_cast<std::uint16_t>(start.pos_y));
    Put16(out, static_cast<std::uint16_t>(start.pos_z));
    out.push_back(start.visible);
    Put_Name(out, model_name);
    return out;
}

void Data_File_Writer::Add_Model(const std::string& name, const Model& model) {
    Add_Entry(name, Type_Model, Encode_Model(model));
}

void Data_File_Writer::Add_Object(const std::string& name, const Object_Start& start, const std::string& model_name) {
    Add_Entry(name, Type_Object, Encode_Object(start, model_name));
}

void Data_File_Writer::Add_Palette_Record(const std::vector<std::uint8_t>& record) {
    Add_Entry("palette", Type_Palette_Record, record);
}

// Checking the name here reports it at the Add call, and leaves entries_ with only names that
// Put_Name accepts later.
void Data_File_Writer::Add_Entry(const std::string& name, std::uint8_t type, const std::vector<std::uint8_t>& payload) {
    if (name.size() > Name_Bytes) throw std::invalid_argument("name longer than 8 bytes: " + name);
    entries_.push_back({name, type, payload});
}

std::vector<std::uint8_t> Data_File_Writer::Bytes() const {
    // Summed in 64 bits, so the limit can be tested before anything is narrowed; once it holds,
    // the 32-bit casts below lose nothing.
    std::uint64_t payload_bytes = 0;
    for (const Entry& e : entries_) payload_bytes += e.payload.size();
    const std::uint64_t dir_offset = Header_Bytes + payload_bytes;
    if (dir_offset + Dir_Entry_Bytes * entries_.size() > 0xFFFFFFFFu)
        throw std::invalid_argument("data file larger than 4 GiB");

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(dir_offset) + Dir_Entry_Bytes * entries_.size());
    Put32(out, static_cast<std::uint32_t>(dir_offset));
    Put16(out, Count16(entries_.size(), "entries"));
    for (const Entry& e : entries_) out.insert(out.end(), e.payload.begin(), e.payload.end());
    // Walks the entries in the same order as the payloads were written, adding up their sizes.
    // Payloads of 40 and 24 bytes get the offsets 6 and 46, and the directory starts at 70.
    std::uint32_t offset = Header_Bytes;
    for (const Entry& e : entries_) {
        Put_Name(out, e.name);
        out.push_back(e.type);
        Put32(out, offset);
        Put32(out, static_cast<std::uint32_t>(e.payload.size()));
        offset += static_cast<std::uint32_t>(e.payload.size());
    }
    return out;
}

}  // namespace zdemo::tools
