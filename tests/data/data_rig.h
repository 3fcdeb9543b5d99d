// Helpers for the tests of file access and the data subsystem: message texts,
// the areas the start-up would allocate, data files laid out in other ways
// than the writer's, and the open files a test leaves behind.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/wrap.h"
#include "support/show_fixture.h"
#include "tools/datafile/datafile_writer.h"

namespace zdemo::testing {

// A message as it is printed: its text up to the '$'.
inline std::string Text(Message m) {
    const char* t = Message_Text(m);
    return std::string(t, std::strchr(t, '$'));
}

inline std::string Repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

// Names parameterised cases by their `what`, blanks as underscores.
struct Name_From_What {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& p) const {
        std::string name = p.param.what;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    }
};

// Bytes that differ from their neighbours, so that a misplaced copy shows.
inline std::vector<std::uint8_t> Pattern(std::size_t n, unsigned salt) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 7 + i / 251 + salt) & 0xFF);
    return v;
}

// The heap and the model-data area as the start-up leaves them before the
// data file is loaded. The heap is filled with 0xEE first, so that bytes
// nobody writes stay recognisable.
inline void Make_Areas(Demo& d, std::uint32_t heap_size) {
    d.heap.assign(heap_size, 0xEE);
    d.model_data.assign(Model_Data_Size, 0);
    d.data.slot_area = heap_size - Slot_Area_Bytes;
    Heap_Init(d);
    Init_Object_Slots(d);
}

// Closes every file the show pushed; the show itself never closes them.
inline void Close_Pushed_Files(Demo& d) {
    for (int i = 0; i < d.files.next_free; ++i) ::close(d.files.Open_File_Stack[static_cast<std::size_t>(i)].File_Handle);
    d.files.next_free = 0;
}

// Fields of directory entry i of a data file.
inline std::size_t Dir_Field(const std::vector<std::uint8_t>& file, std::size_t i, std::size_t field) {
    return Get_U32(file.data()) + 17 * i + field;
}
constexpr std::size_t Field_Type = 8;
constexpr std::size_t Field_Offset = 9;
constexpr std::size_t Field_Size = 13;

inline void Set_Entry_U32(std::vector<std::uint8_t>& file, std::size_t i, std::size_t field, std::uint32_t v) {
    Put_U32(&file[Dir_Field(file, i, field)], v);
}

// The writer's file with its directory moved to just after the header, so
// that the payloads come last and cutting the file cuts a payload.
inline std::vector<std::uint8_t> Directory_First(const std::vector<std::uint8_t>& file) {
    const std::uint32_t dir_offset = Get_U32(file.data());
    const std::uint16_t count = Get_U16(file.data() + 4);
    const std::uint32_t shift = 17u * count;
    std::vector<std::uint8_t> out(file.begin(), file.begin() + 6);
    Put_U32(out.data(), 6);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto* e = file.data() + dir_offset + 17 * i;
        const std::size_t at = out.size();
        out.insert(out.end(), e, e + 17);
        Put_U32(&out[at + Field_Offset], Get_U32(e + Field_Offset) + shift);
    }
    out.insert(out.end(), file.begin() + 6, file.begin() + dir_offset);
    return out;
}

// A triangle (3 points, 1 polygon, 40 bytes) and a square with a shading
// point (5 points, 1 polygon, 56 bytes).
inline tools::Model Triangle() {
    return {{{0, 10, 0}, {10, -10, 0}, {-10, -10, 0}}, {{{0, 1, 2, 0}, 1, 7}}};
}
inline tools::Model Square() {
    return {{{-10, 10, 0}, {10, 10, 0}, {10, -10, 0}, {-10, -10, 0}, {0, 0, -30}}, {{{0, 1, 2, 3}, 4, 9}}};
}

}  // namespace zdemo::testing
