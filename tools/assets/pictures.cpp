/*
 * Computes two indexed pictures, a sky and a credits page, and parses the pixel font that the
 * credits are written in. A colour choice usually goes through a named ramp: a position from 0 to
 * 1 becomes a palette entry, either dithered by column or rounded. Scatter and noise come from
 * hashing coordinates with a salt, so no random state is kept and the same inputs give the same
 * picture. Font and credits are built in a local value that is copied out only on success, so a
 * failed call leaves the caller's object as it was.
 */
#include "tools/assets/pictures.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace zdemo::tools::assets {

namespace {

// Unsigned arithmetic wraps, so negative coordinates and overflowing products are well defined.
// The shifts carry high bits down into the low ones, which callers keep by a mask or a remainder.
// Changing a constant here moves the stars, clouds and ridges.
std::uint32_t Hash(std::int32_t x, std::int32_t y, std::uint32_t salt) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8DA6B343u ^ static_cast<std::uint32_t>(y) * 0xD8163841u ^
                      salt * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}

// Dividing by 65535, the largest masked value, lets the result reach both 0 and 1.
double Lattice(std::int32_t x, std::int32_t y, std::uint32_t salt) { return (Hash(x, y, salt) & 0xFFFF) / 65535.0; }

// The slope is 0 at t = 0 and at t = 1, so neighbouring noise cells meet without a crease.
double Smooth(double t) { return t * t * (3 - 2 * t); }

// Value noise, 0..1, smooth between whole coordinates.
double Noise(double x, double y, std::uint32_t salt) {
    // Floor, unlike a plain cast, keeps the fraction in 0..1 for negative coordinates: -0.25 lies
    // in cell -1 at fraction 0.75.
    const double fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<std::int32_t>(fx), iy = static_cast<std::int32_t>(fy);
    const double u = Smooth(x - fx), v = Smooth(y - fy);
    const double a = Lattice(ix, iy, salt), b = Lattice(ix + 1, iy, salt);
    const double c = Lattice(ix, iy + 1, salt), d = Lattice(ix + 1, iy + 1, salt);
    return (a + (b - a) * u) * (1 - v) + (c + (d - c) * u) * v;
}

// Sums octaves of noise, each finer and half as strong as the one before, and divides by the total
// weight so the result stays in 0..1. Four octaves weigh 0.5 + 0.25 + 0.125 + 0.0625 = 0.9375.
// Octave i uses salt + i, so salts of separate patterns must lie at least an octave count apart;
// 11, 23 and 37 do. At least one octave is needed, or the division is 0 by 0.
double Fbm(double x, double y, std::uint32_t salt, int octaves) {
    double sum = 0, weight = 0.5, total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += weight * Noise(x, y, salt + static_cast<std::uint32_t>(i));
        total += weight;
        // A factor slightly off 2 keeps the lattice points of successive octaves from regularly
        // falling together, which would show as a grid.
        x *= 2.03;
        y *= 2.03;
        weight *= 0.5;
    }
    return sum / total;
}

// Position t (0..1) along a ramp, between its two nearest entries. Each
// column steps from one entry to the next at its own point (a threshold
// hashed from the column and the entry), so a gradient down the picture
// turns into ragged bands with a fine vertical grain: no two neighbouring
// columns alternate the other way round, and no checkerboard forms.
std::uint8_t On_Ramp(const Ramp& ramp, double t, int x, int /*y*/) {
    // With 16 entries, t = 0.5 lies at 7.5: columns whose threshold is below 0.5 take entry 8 and
    // the others entry 7.
    const double at = std::clamp(t, 0.0, 1.0) * (ramp.count - 1);
    int index = static_cast<int>(std::floor(at));
    // Dividing by 65536 keeps the threshold below 1. The ramp's first entry is part of the salt,
    // so different ramps step at different rows in the same column.
    const double threshold = (Hash(x, index, 0x5EA5u + static_cast<std::uint32_t>(ramp.first)) & 0xFFFF) / 65536.0;
    if (at - index > threshold) ++index;
    return static_cast<std::uint8_t>(ramp.first + std::clamp(index, 0, ramp.count - 1));
}

// The ramp's entry nearest to position t: for shading that follows noise,
// where any dither could alternate.
std::uint8_t Nearest_On_Ramp(const Ramp& ramp, double t) {
    const int index = static_cast<int>(std::lround(std::clamp(t, 0.0, 1.0) * (ramp.count - 1)));
    return static_cast<std::uint8_t>(ramp.first + std::clamp(index, 0, ramp.count - 1));
}

const Ramp& Need_Ramp(const Palette_Design& p, const char* name) {
    static const Ramp none{"none", 0, 1};
    const Ramp* r = p.Find_Ramp(name);
    return r ? *r : none;
}

}  // namespace

bool Parse_Font(std::string_view source, Font* font, std::string* error) {
    Font f;
    std::istringstream in{std::string(source)};
    std::string line;
    int number = 0;
    // The parser's state: the glyph being filled, its next row, and whether a header has been seen
    // at all. A glyph is checked for its seven rows when the next header or the end of the source
    // arrives.
    char current = 0;
    int row = 0;
    bool open = false;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A comment needs the space after '#', since a glyph row such as "#...#" may itself begin
        // with that sign.
        if (line.empty() || line.rfind("# ", 0) == 0) continue;
        if (line.size() == 3 && line[0] == '[' && line[2] == ']') {
            if (open && row != 7) {
                *error = "line " + std::to_string(number) + ": the glyph before has " + std::to_string(row) + " rows, not 7";
                return false;
            }
            current = line[1];
            row = 0;
            open = true;
            // A repeated header clears the earlier glyph, so the last definition of a character
            // wins.
            f.glyphs[current] = {};
            continue;
        }
        // The test of row against 7 also guards the array index below, so an eighth row is
        // reported and not stored.
        if (!open || line.size() != 5 || line.find_first_not_of("#.") != std::string::npos || row >= 7) {
            *error = "line " + std::to_string(number) + ": expected a glyph row of five '#' or '.'";
            return false;
        }
        std::uint8_t bits = 0;
        // The leftmost character sets bit 4: "#..##" becomes 0x10 + 0x02 + 0x01 = 0x13.
        for (int i = 0; i < 5; ++i)
            if (line[static_cast<std::size_t>(i)] == '#') bits = static_cast<std::uint8_t>(bits | (0x10 >> i));
        f.glyphs[current][static_cast<std::size_t>(row++)] = bits;
    }
    if (open && row != 7) {
        *error = "the last glyph has " + std::to_string(row) + " rows, not 7";
        return false;
    }
    *font = f;
    return true;
}

// Three characters at scale 3 take (3 * 6 - 1) * 3 = 51 pixels.
int Text_Width(const std::string& text, int scale) {
    return text.empty() ? 0 : (static_cast<int>(text.size()) * 6 - 1) * scale;
}

void Draw_Text(Image* image, const Font& font, const std::string& text, int x, int y, int scale,
               const std::vector<std::uint8_t>& ink, std::uint8_t shadow) {
    // Clips pixel by pixel, so text may start left of the picture or run past its edges.
    auto plot = [&](int px, int py, std::uint8_t colour) {
        if (px >= 0 && py >= 0 && px < image->width && py < image->height) image->At(px, py) = colour;
    };
    // The shadow of the whole text is drawn before any ink, so one letter's shadow cannot cover
    // its neighbour. A shadow of 0 skips the first pass.
    for (int pass = shadow ? 0 : 1; pass < 2; ++pass) {
        int cx = x;
        for (char ch : text) {
            auto it = font.glyphs.find(ch);
            // An unknown character is drawn as '?'. If the font lacks that too, the place stays
            // blank but still takes its width.
            if (it == font.glyphs.end()) it = font.glyphs.find('?');
            if (it != font.glyphs.end()) {
                for (int r = 0; r < 7 * scale; ++r) {
                    const std::uint8_t bits = it->second[static_cast<std::size_t>(r / scale)];
                    // The ink list must not be empty. With 21 inks at scale 3 each of the 21 pixel
                    // rows has its own colour; a shorter list repeats colours over adjacent rows.
                    const std::uint8_t colour =
                        pass == 0 ? shadow : ink[static_cast<std::size_t>(r) * ink.size() / static_cast<std::size_t>(7 * scale)];
                    for (int c = 0; c < 5 * scale; ++c)
                        if (bits & (0x10 >> (c / scale))) plot(cx + c + (pass == 0), y + r + (pass == 0), colour);
                }
            }
            cx += 6 * scale;
        }
    }
}

// Recolouring a pixel can complete a new checkerboard with the row above, which this pass has
// already left, so passes repeat until one changes nothing or the limit is reached. The result
// counts changes made, which may differ from the number of blocks present at the start.
int Mend_Checkerboards(Image* image) {
    int mended = 0;
    bool again = true;
    for (int pass = 0; again && pass < 64; ++pass) {
        again = false;
        for (int y = 0; y + 1 < image->height; ++y)
            for (int x = 0; x + 1 < image->width; ++x) {
                const std::uint8_t a = image->At(x, y), b = image->At(x + 1, y);
                if (a != b && image->At(x + 1, y + 1) == a && image->At(x, y + 1) == b) {
                    image->At(x + 1, y) = a;
                    ++mended;
                    again = true;
                }
            }
    }
    return mended;
}

// Each pixel is settled by the first layer that claims it, from front to back: near ridge, far
// ridge, sun, cloud, star, open sky. The order of the tests is therefore what hides one layer
// behind another.
Image Make_Sky(const Palette_Design& palette, int* mended) {
    Image image;
    const Ramp& sky = Need_Ramp(palette, "sky");
    const Ramp& hills = Need_Ramp(palette, "hills");
    const Ramp& cloud = Need_Ramp(palette, "cloud");
    const Ramp& grey = Need_Ramp(palette, "grey");
    constexpr double horizon = 204.0;
    constexpr double sun_x = 212.0, sun_y = 196.0, sun_r = 17.0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Hills: a far ridge in lighter violet, a near one almost black.
            const double far_ridge = 186.0 - 16.0 * Fbm(x / 70.0, 0.5, 11, 4) + 3.0 * std::sin(x / 23.0);
            // Rows grow downward, so subtracting noise raises the crest, here to somewhere between
            // rows 186 and 206. The noise's second coordinate is fixed, which makes the ridge a
            // function of x alone.
            const double near_ridge = 206.0 - 20.0 * Fbm(x / 45.0 + 9.0, 3.5, 23, 4);
            if (y >= near_ridge) {
                // Darkens from 0.28 at the crest to 0 thirty rows below it, then stays there.
                const double t = 0.28 - 0.28 * std::min(1.0, (y - near_ridge) / 30.0);
                image.At(x, y) = On_Ramp(hills, t, x, y);
                continue;
            }
            if (y >= far_ridge) {
                const double t = 0.75 - 0.35 * std::min(1.0, (y - far_ridge) / 26.0);
                image.At(x, y) = On_Ramp(hills, t, x, y);
                continue;
            }
            // Stretching dy flattens the disc: its radius is 17 columns across but about 14.8 rows
            // down.
            const double dx = x - sun_x, dy = (y - sun_y) * 1.15;
            const double sun_distance = std::sqrt(dx * dx + dy * dy);
            if (sun_distance < sun_r) {
                image.At(x, y) = static_cast<std::uint8_t>(sky.first + sky.count - 1);
                continue;
            }
            // The disc is already handled, so the distance is at least sun_r and the glow at most
            // 0.22. It falls to about 0.08 at 38 pixels from the rim.
            const double glow = std::exp(-(sun_distance - sun_r) / 38.0) * 0.22;
            // The sum may exceed 1 near the sun; On_Ramp clamps it. Halfway down, at row 102, the
            // first term is about 0.45.
            double t = std::pow(std::clamp(y / horizon, 0.0, 1.0), 1.15) + glow;
            // Streaks of cloud, wide and flat, with solid bodies whose edges
            // follow the noise; lit from below and brighter at their rims.
            const double c = Fbm(x / 96.0, y / 15.0, 37, 5);
            // Weights clouds toward row 128. There noise above 0.5625 passes the density test
            // below; at rows 66 and 190 the weight is about 0.37 and the noise must exceed about
            // 0.67.
            const double band = std::exp(-std::pow((y - 128.0) / 62.0, 2.0));
            const double density = (c - 0.50) * 3.2 * band;
            if (density > 0.2) {
                // The rim light is 0.25 where density just passes 0.2 and fades as the cloud
                // thickens.
                const double rim = std::exp(-(density - 0.2) * 6.0) * 0.25;
                const double lit = std::clamp(0.15 + 0.7 * (y / horizon) + glow * 1.5 + rim - (c - 0.5) * 0.5, 0.0, 1.0);
                image.At(x, y) = Nearest_On_Ramp(cloud, lit);
                continue;
            }
            // Faint stars in the dark part of the sky.
            if (y < 96 && (Hash(x, y, 5) % 1000) < 3) {
                // A second salt makes brightness independent of the hash that placed the star. The
                // range shrinks from 0.25..0.7 at the top to nearly 0.25 at row 95.
                const double bright = 0.25 + 0.45 * (1.0 - y / 96.0) * ((Hash(x, y, 6) & 255) / 255.0);
                image.At(x, y) = On_Ramp(grey, bright, x, y);
                continue;
            }
            image.At(x, y) = On_Ramp(sky, t, x, y);
        }
    }
    // Mending needs the finished picture, since it compares pixels across layers.
    const int count = Mend_Checkerboards(&image);
    if (mended) *mended = count;
    return image;
}

// Paints the background, then carries out the source line by line, so later lines draw over
// earlier ones.
bool Make_Splash(std::string_view source, const Palette_Design& palette, const Font& font, const Model& logo,
                 Image* image, std::string* error) {
    Image out;
    const Ramp& pulse = Need_Ramp(palette, "pulse");
    const Ramp& grey = Need_Ramp(palette, "grey");
    const Ramp& gold = Need_Ramp(palette, "gold");
    const Ramp& ice = Need_Ramp(palette, "ice");
    // A night background: the pulse ramp's dark end, lighter toward the
    // bottom, with a scatter of stars.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            if ((Hash(x, y, 71) % 1000) < 4) {
                out.At(x, y) = On_Ramp(grey, 0.2 + 0.5 * ((Hash(x, y, 72) & 255) / 255.0), x, y);
                continue;
            }
            out.At(x, y) = On_Ramp(pulse, 0.02 + 0.30 * y / 239.0, x, y);
        }
    // Positions are spread evenly with both ends included, so steps must be at least 2. From 1.0
    // to 0.55 the inks run downward: on a ramp of 21 entries, from offset 20 to offset 11.
    auto ramp_inks = [](const Ramp& r, double from, double to, int steps) {
        std::vector<std::uint8_t> inks;
        for (int i = 0; i < steps; ++i)
            inks.push_back(static_cast<std::uint8_t>(r.first + std::lround((from + (to - from) * i / (steps - 1)) * (r.count - 1))));
        return inks;
    };
    // Should the pulse ramp start at entry 0, Draw_Text takes this as no shadow.
    const std::uint8_t shadow = static_cast<std::uint8_t>(pulse.first);

    std::istringstream in{std::string(source)};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string key;
        int y = 0;
        if (!(words >> key >> y) || y < 0 || y >= out.height) {
            *error = "line " + std::to_string(number) + ": a line reads KIND Y ...";
            return false;
        }
        std::string rest;
        std::getline(words, rest);
        // Only the one separating space is removed; further spaces count as text and shift the
        // centring.
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        if (key == "logo") {
            // rest: ANGLE_X ANGLE_Y ANGLE_Z DEPTH
            std::istringstream p(rest);
            int ax = 0, ay = 0, az = 0, depth = 0;
            // The upper limit keeps the depth, and the offsets derived from it below, within 16
            // bits.
            if (!(p >> ax >> ay >> az >> depth) || depth < 64 || depth > 30000) {
                *error = "line " + std::to_string(number) + ": logo Y ANGLE_X ANGLE_Y ANGLE_Z DEPTH";
                return false;
            }
            Pose pose;
            pose.angle_x = static_cast<std::uint8_t>(ax & 255);
            pose.angle_y = static_cast<std::uint8_t>(ay & 255);
            pose.angle_z = static_cast<std::uint8_t>(az & 255);
            pose.pos_z = static_cast<std::int16_t>(depth);
            // Inverts the projection in Draw_Model so that the model's origin lands on row y: for
            // y = 60 and depth 512 this gives 120, which projects to 120 - 256 * 120 / 512 = 60.
            pose.pos_y = static_cast<std::int16_t>((120 - y) * depth / 256);
            // Centred across: drawn once alone to find its columns, then
            // moved by half the difference of its margins.
            Image alone;
            std::vector<float> zbuf(static_cast<std::size_t>(out.width * out.height), 1e30f);
            Draw_Model(logo, palette.shade.data(), pose, &alone, &zbuf);
            int lo = alone.width, hi = -1;
            for (int py = 0; py < alone.height; ++py)
                for (int px = 0; px < alone.width; ++px)
                    if (alone.At(px, py) != 0) {
                        lo = std::min(lo, px);
                        hi = std::max(hi, px);
                    }
            // With columns 100 to 199 covered in 320, the margins are 100 and 120, so the shift is
            // 10 pixels, or 20 model units at depth 512. It is exact only for points at that
            // depth. If nothing was drawn, hi stays below lo and pos_x is left alone.
            if (hi >= lo) pose.pos_x = static_cast<std::int16_t>((alone.width - 1 - hi - lo) / 2 * depth / 256);
            // Without this reset the trial's depths would reject much of the real drawing.
            std::fill(zbuf.begin(), zbuf.end(), 1e30f);
            Draw_Model(logo, palette.shade.data(), pose, &out, &zbuf);
        } else if (key == "title") {
            Draw_Text(&out, font, rest, (out.width - Text_Width(rest, 3)) / 2, y, 3, ramp_inks(gold, 1.0, 0.55, 21), shadow);
        } else if (key == "text") {
            Draw_Text(&out, font, rest, (out.width - Text_Width(rest, 1)) / 2, y, 1, ramp_inks(grey, 0.95, 0.7, 7), shadow);
        } else if (key == "credit") {
            const auto bar = rest.find('|');
            if (bar == std::string::npos) {
                *error = "line " + std::to_string(number) + ": a credit reads credit Y ROLE | WHO";
                return false;
            }
            std::string role = rest.substr(0, bar), who = rest.substr(bar + 1);
            while (!role.empty() && role.back() == ' ') role.pop_back();
            while (!who.empty() && who.front() == ' ') who.erase(0, 1);
            // The role and the name, two words apart, centred as one line.
            const int gap = 12;
            // A role of 5 characters and a name of 3 take 29 + 12 + 17 = 58 pixels, so in 320
            // columns the role starts at 131 and the name at 172.
            const int left = (out.width - (Text_Width(role, 1) + gap + Text_Width(who, 1))) / 2;
            Draw_Text(&out, font, role, left, y, 1, ramp_inks(ice, 1.0, 0.7, 7), shadow);
            Draw_Text(&out, font, who, left + Text_Width(role, 1) + gap, y, 1, ramp_inks(grey, 1.0, 0.75, 7), shadow);
        } else {
            *error = "line " + std::to_string(number) + ": unknown kind \"" + key + "\"";
            return false;
        }
    }
    *image = out;
    return true;
}

}  // namespace zdemo::tools::assets
