// The show's two pictures, 320 by 240 palette indices: the sky behind the
// opening logo and the closing picture with the credits.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/assets/palette.h"
#include "tools/assets/preview.h"

namespace zdemo::tools::assets {

// A 5-by-7 pixel font: each glyph is seven rows of five bits, bit 4 leftmost.
struct Font {
    std::map<char, std::array<std::uint8_t, 7>> glyphs;
};

bool Parse_Font(std::string_view source, Font* font, std::string* error);

// Width in pixels of a text at a scale (6 columns per character, less the
// last column's gap).
int Text_Width(const std::string& text, int scale);

// Draws text with its top left at (x, y). The ink's colour for glyph row r is
// ink[r * ink.size() / (7 * scale)], so a list of entries shades the letters
// from top to bottom; shadow (if not 0) is drawn one pixel down and right.
void Draw_Text(Image* image, const Font& font, const std::string& text, int x, int y, int scale,
               const std::vector<std::uint8_t>& ink, std::uint8_t shadow);

// The sky: indigo overhead through violet and rose to a glow on the
// horizon, a low sun, streaks of cloud, faint stars and two ridges of hills.
// The gradients step from entry to entry at a point of their own in each
// column, so they dither without a checkerboard; the few 2x2 checkerboards
// that the noise of cloud edges leaves are mended, and `mended` (if given)
// says how many there were.
Image Make_Sky(const Palette_Design& palette, int* mended = nullptr);

// Mends every 2x2 block whose diagonals hold two different colours (the
// top right pixel takes its left neighbour's colour, pass after pass, at
// most 64 passes);
// returns how many it mended.
int Mend_Checkerboards(Image* image);

// The closing picture, laid out by its source (see splash.txt), with the
// logo model drawn at the top.
bool Make_Splash(std::string_view source, const Palette_Design& palette, const Font& font, const Model& logo,
                 Image* image, std::string* error);

}  // namespace zdemo::tools::assets
