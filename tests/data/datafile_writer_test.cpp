// The data-file writer: the bytes of a model, an object and a whole file.
#include <gtest/gtest.h>

#include <stdexcept>

#include "data_rig.h"

namespace zdemo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace tools;

// Words are stored low byte first: 300 is 0x012C and becomes 2C 01, -2 becomes FE FF. A point
// takes 8 bytes, its fourth word zero, and a polygon 12, so this model has 4 + 2 * 8 + 12 = 32.
TEST(Data_File_Writer, EncodesAModelPointsThenPolygons) {
    const Model m{{{1, -2, 300}, {-32768, 32767, 0}}, {{{0, 1, 1, 0}, 1, 0xC3}}};
    EXPECT_EQ(Encode_Model(m), (Bytes{2, 0, 1, 0,                                   // counts
                                      1, 0, 0xFE, 0xFF, 0x2C, 0x01, 0, 0,           // point 0
                                      0x00, 0x80, 0xFF, 0x7F, 0, 0, 0, 0,           // point 1
                                      0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0xC3, 0}));      // polygon
}

// The record is 24 bytes: four zeros, the start values in mixed widths (800 becomes 20 03), then
// the model's name filled up with blanks to eight.
TEST(Data_File_Writer, EncodesAnObjectRecordAndItsModelName) {
    const Object_Start start{0x0102, 3, 4, 5, -1, 0x1234, 800, 1};
    EXPECT_EQ(Encode_Object(start, "ship"),
              (Bytes{0, 0, 0, 0, 2, 1, 3, 4, 5, 0xFF, 0xFF, 0x34, 0x12, 0x20, 0x03, 1, 's', 'h', 'i', 'p', ' ', ' ', ' ', ' '}));
}

TEST(Data_File_Writer, WritesTheHeaderThePayloadsThenTheDirectory) {
    Data_File_Writer w;
    // Payloads and directory entries both follow the order of these calls. This name fills its
    // eight bytes exactly.
    w.Add_Entry("abcdefgh", 9, {1, 2, 3});
    w.Add_Object("o", {}, "abcdefgh");
    w.Add_Palette_Record(Bytes(768, 0x11));
    const Bytes file = w.Bytes();
    const std::uint32_t dir_offset = 6 + 3 + 24 + 768;
    ASSERT_EQ(file.size(), dir_offset + 3 * 17);
    EXPECT_EQ(Get_U32(file.data()), dir_offset);
    EXPECT_EQ(Get_U16(file.data() + 4), 3);
    EXPECT_EQ(Bytes(file.begin() + 6, file.begin() + 9), (Bytes{1, 2, 3}));
    EXPECT_EQ(Bytes(file.begin() + 9, file.begin() + 33), Encode_Object({}, "abcdefgh"));
    struct Entry {
        const char* name;
        std::uint8_t type;
        std::uint32_t offset;
        std::uint32_t size;
    };
    // Each offset is the previous one plus its size: 6 + 3 = 9, 9 + 24 = 33, and 33 + 768 = 801,
    // where the directory starts.
    const Entry entries[] = {{"abcdefgh", 9, 6, 3}, {"o       ", 2, 9, 24}, {"palette ", 3, 33, 768}};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint8_t* e = file.data() + dir_offset + 17 * i;
        // The name has no terminating zero, so its length must be given.
        EXPECT_EQ(std::string(e, e + 8), entries[i].name);
        EXPECT_EQ(e[8], entries[i].type);
        EXPECT_EQ(Get_U32(e + 9), entries[i].offset);
        EXPECT_EQ(Get_U32(e + 13), entries[i].size);
    }
}

TEST(Data_File_Writer, RefusesNamesLongerThanEightBytes) {
    Data_File_Writer w;
    EXPECT_THROW(w.Add_Model("ninechars", {}), std::invalid_argument);
    EXPECT_THROW(w.Add_Object("o", {}, "ninechars"), std::invalid_argument);
}

}  // namespace
}  // namespace zdemo
