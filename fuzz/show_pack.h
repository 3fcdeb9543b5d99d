// The whole-show target's input: the files of a demo directory and three
// settings of the run, packed into one byte string.
//
//   byte 0      the show's length: (b % 80 + 1) tenths of a second of show
//   byte 1      the extender's pool: 1 MiB + b * 16 KiB
//   byte 2      a key press at b twentieths of a second, none when 0
//   then files, each: a name length (1 byte), the name, a size (4 bytes,
//   little-endian) and that many bytes
//
// Every byte string unpacks: whatever is missing at the end counts as empty,
// a size past the end is cut there, and names are made relative paths inside
// the demo directory (no "..", no absolute path, a few short components).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/pc.h"

namespace zdemo::fuzz {

struct Pack_File {
    std::string name;  // relative to the demo directory, '/' between directories
    std::vector<std::uint8_t> bytes;
};

struct Show_Pack {
    std::uint8_t length_code = 79;
    std::uint8_t memory_code = 255;
    std::uint8_t key_code = 0;
    std::vector<Pack_File> files;
};

constexpr std::size_t Max_Pack_Files = 16;
constexpr std::size_t Max_Name_Components = 4;
constexpr std::size_t Max_Component_Bytes = 64;

std::vector<std::uint8_t> Pack(const Show_Pack& pack);
Show_Pack Unpack(const std::uint8_t* data, std::size_t size);

// The name as a path inside the demo directory: cut at a NUL, split at '/',
// empty, "." and ".." components dropped, each component cut to
// Max_Component_Bytes, at most Max_Name_Components of them. Empty when
// nothing is left.
std::string Safe_Name(std::string_view raw);

// What the settings mean for the run.
Sample_Time Show_Length(const Show_Pack& pack);
std::uint32_t Pool_Bytes(const Show_Pack& pack);
std::vector<Sample_Time> Key_Times(const Show_Pack& pack);

}  // namespace zdemo::fuzz
