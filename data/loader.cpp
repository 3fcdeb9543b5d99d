// The data file loader. The file holds a 6-byte header (where the directory
// starts and how many entries it has), a directory of 17-byte entries and
// their payloads: models (type 1), objects (type 2) and the palette record
// (type 3). The loader goes through the directory twice, seeking to each
// entry anew: first every model into the model-data area, then the objects
// and the palette record, so an object may name a model that stands later.
//
// The DOS loader trusted the file's counts and sizes. Ours keeps every
// table, buffer and model inside its room: a file beyond a limit is refused
// with a message of our own, and so is a model whose counts or point indices
// do not fit it, which the renderer would otherwise follow out of the model.
// Offsets and sizes past the end of the file remain what they always were:
// a short read, with its message, and the loader goes on.
#include <algorithm>
#include <array>

#include "data/data.h"
#include "driver/demo.h"
#include "pc/wrap.h"
#include "platform/platform.h"

namespace zdemo {

namespace {

namespace entry {
constexpr std::size_t Name = 0;
constexpr std::size_t Type = 8;
constexpr std::size_t Offset = 9;
constexpr std::size_t Size = 13;
}  // namespace entry

constexpr std::uint8_t Type_Model = 1;
constexpr std::uint8_t Type_Object = 2;
constexpr std::uint8_t Type_Palette_Record = 3;
constexpr std::size_t Staging_Object_Name = 24;
constexpr std::size_t Polygon_Indices = 5;  // four vertices and the Shade_Point

void Read_Dir_Entry(Demo& d, std::uint16_t handle, const Open_File_Entry& file, std::uint32_t i) {
    File_Seek(d, handle, Wrap32u(static_cast<std::int64_t>(file.Dir_Offset) + static_cast<std::int64_t>(Dir_Entry_Bytes) * i));
    File_Read(d, handle, Dir_Entry_Bytes, d.data.entry_buffer, 0);
}

// A model as it now stands in the model-data area (after a short read, with
// whatever the read left there) must hold its own header, points and
// polygons within its Size, and every vertex and Shade_Point must name one of
// its points. The renderer reads models in place and relies on this. More
// points than the point list's 7,000 are allowed: that is the renderer's
// "Out of points." case. Bytes after the last polygon are allowed and unused.
bool Model_Fits(const Demo& d, std::uint32_t offset, std::uint32_t size) {
    if (size < Model_Header_Bytes) return false;
    const std::uint8_t* model = d.model_data.data() + offset;
    const std::uint16_t points = Get_U16(model);
    const std::uint16_t polygons = Get_U16(model + 2);
    const std::uint64_t needed = Model_Header_Bytes + std::uint64_t{Point_Record_Bytes} * points +
                                 std::uint64_t{Polygon_Record_Bytes} * polygons;
    if (needed > size) return false;
    const std::uint8_t* polygon = model + Model_Header_Bytes + Point_Record_Bytes * points;
    for (std::uint16_t p = 0; p < polygons; ++p, polygon += Polygon_Record_Bytes)
        for (std::size_t k = 0; k < Polygon_Indices; ++k)
            if (Get_U16(polygon + 2 * k) >= points) return false;
    return true;
}

void Load_Model(Demo& d, std::uint16_t handle) {
    Data_State& data = d.data;
    const std::uint32_t offset = Get_U32(&data.entry_buffer[entry::Offset]);
    const std::uint32_t size = Get_U32(&data.entry_buffer[entry::Size]);
    // The DOS loader appended a sixth model past the end of Modeltable and
    // copied models past the end of the model-data area; we refuse the file.
    // Taking part of a model would draw a broken one.
    if (data.model_count >= Modeltable_Entries) Fatal_Error(d, Message::Too_Many_Models);
    if (std::uint64_t{data.fill_position} + size > d.model_data.size()) Fatal_Error(d, Message::Models_Too_Large);
    File_Seek(d, handle, offset);
    File_Read(d, handle, size, d.model_data, data.fill_position);
    if (!Model_Fits(d, data.fill_position, size)) Fatal_Error(d, Message::Bad_Model);
    Model_Entry& m = data.Modeltable[data.model_count];
    std::copy_n(data.entry_buffer.begin() + entry::Name, 8, m.Name.begin());
    m.Offset = data.fill_position;
    data.fill_position += size;
    ++data.model_count;
}

void Load_Object(Demo& d, std::uint16_t handle) {
    Data_State& data = d.data;
    const std::uint32_t offset = Get_U32(&data.entry_buffer[entry::Offset]);
    const std::uint32_t size = Get_U32(&data.entry_buffer[entry::Size]);
    // A payload of 25 to 32 bytes runs into the object-name field, which the
    // entry's name then overwrites, as it always did. The DOS loader read a
    // longer one past the end of the staging buffer; we refuse the file.
    if (size > Staging_Bytes) Fatal_Error(d, Message::Object_Payload_Too_Large);
    File_Seek(d, handle, offset);
    File_Read(d, handle, size, data.staging, 0);
    std::copy_n(data.entry_buffer.begin() + entry::Name, 8, data.staging.begin() + Staging_Object_Name);
    Create_Object(d);
}

void Load_Palette_Record(Demo& d, std::uint16_t handle) {
    Data_State& data = d.data;
    const std::uint32_t offset = Get_U32(&data.entry_buffer[entry::Offset]);
    const std::uint32_t size = Get_U32(&data.entry_buffer[entry::Size]);
    // A shorter record replaces only its first bytes. The DOS loader read a
    // longer one past the end of the buffer; we refuse the file, since its
    // shade rows could not be where the show reads them.
    if (size > Palette_Record_Bytes) Fatal_Error(d, Message::Palette_Record_Too_Large);
    File_Seek(d, handle, offset);
    File_Read(d, handle, size, data.palette_record, 0);
}

}  // namespace

void Load_Data_File(Demo& d, const char* path) {
    const std::uint16_t handle = File_Open_Push(d, path, Mode_Read_Exclusive);
    Open_File_Entry& file = Current_Open_File(d);

    std::array<std::uint8_t, 4> dir_offset{};
    Put_U32(dir_offset.data(), file.Dir_Offset);
    File_Read(d, handle, 4, dir_offset, 0);
    file.Dir_Offset = Get_U32(dir_offset.data());
    std::array<std::uint8_t, 2> dir_count{};
    Put_U16(dir_count.data(), file.Dir_Count);
    File_Read(d, handle, 2, dir_count, 0);
    file.Dir_Count = Get_U16(dir_count.data());

    for (std::uint32_t i = 0; i < file.Dir_Count; ++i) {
        Read_Dir_Entry(d, handle, file, i);
        if (d.data.entry_buffer[entry::Type] == Type_Model) Load_Model(d, handle);
    }
    for (std::uint32_t i = 0; i < file.Dir_Count; ++i) {
        Read_Dir_Entry(d, handle, file, i);
        switch (d.data.entry_buffer[entry::Type]) {
            case Type_Object: Load_Object(d, handle); break;
            case Type_Palette_Record: Load_Palette_Record(d, handle); break;
            default: break;
        }
    }
    // The data file stays open to the end of the run.
}

}  // namespace zdemo
