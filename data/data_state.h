// The data layer's records: the names, the Object_Record and slot layouts,
// the model and object tables and the palette record, plain data that every
// layer of the show may read (driver/demo.h holds them); the routines are in
// data/data.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zdemo {

// A model or object name: 8 bytes, padded with blanks, no terminator.
using Object_Name = std::array<std::uint8_t, 8>;

// The data path, as "datapath.prf" gives it.
constexpr std::size_t Data_Path_Bytes = 127;

// The data file: the model-data area it fills, its directory entries and
// payloads, and the palette record.
constexpr std::uint32_t Model_Data_Size = 556006;
constexpr std::uint32_t Model_Data_Start = 56006;  // models after the renderer's work area
constexpr std::uint32_t Model_Data_Room = Model_Data_Size - Model_Data_Start;
constexpr std::size_t Dir_Entry_Bytes = 17;
constexpr std::size_t Object_Payload_Bytes = 24;
constexpr std::size_t Staging_Bytes = 32;
constexpr std::size_t Palette_Bytes = 768;
constexpr std::size_t Shade_Table_Bytes = 64 * 256;
constexpr std::size_t Palette_Record_Bytes = Palette_Bytes + Shade_Table_Bytes;  // 17,152

// The tables.
constexpr int Modeltable_Entries = 5;
constexpr int Objreftable_Entries = 10;

// Object_Record field offsets (16 bytes, little-endian, packed).
constexpr std::size_t Object_Record_Bytes = 16;
namespace rec {
constexpr std::size_t Model_Offset = 0;
constexpr std::size_t Point_Base = 4;
constexpr std::size_t Angle_X = 6;
constexpr std::size_t Angle_Y = 7;
constexpr std::size_t Angle_Z = 8;
constexpr std::size_t Pos_X = 9;
constexpr std::size_t Pos_Y = 11;
constexpr std::size_t Pos_Z = 13;
constexpr std::size_t Visible = 15;
}  // namespace rec

// Object_Slot field offsets (28 bytes).
namespace slot {
constexpr std::size_t Name = 0;
constexpr std::size_t Type = 8;
constexpr std::size_t State = 9;
constexpr std::size_t Size = 10;
constexpr std::size_t Handle = 14;
constexpr std::size_t File_Offset = 16;
constexpr std::size_t Record = 20;
constexpr std::size_t Spare = 24;
}  // namespace slot

struct Model_Entry {
    Object_Name Name{};
    std::uint32_t Offset = 0;
};

struct Objref_Entry {
    Object_Name Name{};
    std::uint32_t Slot = 0;
};

struct Data_State {
    std::array<std::uint8_t, Data_Path_Bytes> Data_Path{};
    std::array<Model_Entry, Modeltable_Entries> Modeltable{};
    std::uint16_t model_count = 0;
    std::array<Objref_Entry, Objreftable_Entries> Objreftable{};
    std::uint16_t object_count = 0;  // the end mark is entry object_count
    std::uint16_t region_count = 0;
    std::uint32_t slot_area = 0;     // heap offset of slot 0
    std::array<std::uint8_t, Dir_Entry_Bytes> entry_buffer{};
    std::array<std::uint8_t, Staging_Bytes> staging{};
    std::array<std::uint8_t, Palette_Record_Bytes> palette_record{};
    std::uint32_t fill_position = Model_Data_Start;

    Data_State();  // the staging and palette record buffers' start contents
};

}  // namespace zdemo
