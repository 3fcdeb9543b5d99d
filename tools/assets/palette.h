// The show's palette and shade table, designed from a text source.
//
// The palette is a set of ramps: runs of entries whose colours follow a few
// stops from dark to light. Models name colours ("gold", "hull"), each a
// palette entry on a ramp; that entry is also the polygon's Base_Colour, the
// column of the shade table. Row r of a column is the palette entry nearest
// to the column's colour lit at level r: from a dim ambient share at row 0 to
// somewhat brighter than the colour itself at the row a face turned straight
// at the viewer reaches. Three columns are special: 0 stays black, the star
// column runs from faint grey to white, and the pulse column walks a ramp of
// its own over rows 0 to 32 for the last scene's background.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zdemo::tools::assets {

struct Rgb {
    double r = 0;
    double g = 0;
    double b = 0;
};

struct Ramp {
    std::string name;
    int first = 0;
    int count = 0;
};

struct Palette_Design {
    std::array<std::uint8_t, 768> palette{};      // 6-bit red, green, blue
    std::array<std::uint8_t, 64 * 256> shade{};  // row * 256 + column
    std::vector<Ramp> ramps;
    std::map<std::string, std::uint8_t> colours;  // model colour names -> entries
    int star_column = 194;
    int pulse_column = 200;

    Rgb Colour(int index) const;
    const Ramp* Find_Ramp(const std::string& name) const;
    // The record the data file carries: the palette, then the shade table.
    std::vector<std::uint8_t> Record() const;
};

// Parses the palette source and works out the shade table. On failure
// returns false with error set to "line N: what".
bool Design_Palette(std::string_view source, Palette_Design* design, std::string* error);

// The entry nearest to a colour (6-bit units), among entries first..last,
// weighing green most and blue least; the lowest index wins a tie.
int Nearest(const Palette_Design& design, const Rgb& colour, int first = 0, int last = 255);

}  // namespace zdemo::tools::assets
