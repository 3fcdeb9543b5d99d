// Reads Linux console fonts (PC Screen Font, versions 1 and 2, with their
// Unicode tables) and arranges their glyphs as the 256 characters of the
// VGA's code page 437, 8 pixels wide and 16 high: the text mode's font.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace zdemo::tools::font {

constexpr int Glyph_Width = 8;
constexpr int Glyph_Height = 16;
constexpr std::size_t Glyph_Bytes = Glyph_Height;  // one byte per row, leftmost pixel in bit 7
using Glyph = std::array<std::uint8_t, Glyph_Bytes>;
using Cp437_Font = std::array<std::uint8_t, 256 * Glyph_Bytes>;

struct Psf_Font {
    std::vector<Glyph> glyphs;
    std::map<char32_t, std::size_t> by_code_point;  // first glyph that shows the code point
};

// Parses an uncompressed PSF file of 8x16 glyphs. False, with a message,
// for anything else or a file cut short.
bool Parse_Psf(std::span<const std::uint8_t> bytes, Psf_Font* font, std::string* error);

// The code point that code page 437 shows for each byte (the graphic forms
// of 1 to 31 and 127, as the VGA's font draws them; 0 is a blank).
const std::array<char32_t, 256>& Cp437_Code_Points();

// The 256 characters, each from the first font that has its code point.
// Block elements that no font has are drawn here; any other missing
// character takes the replacement glyph (U+FFFD) if a font has one, else a
// blank. `missing` receives the code points that were not found.
Cp437_Font Build_Cp437_Font(const std::vector<Psf_Font>& fonts, std::vector<char32_t>* missing);

}  // namespace zdemo::tools::font
