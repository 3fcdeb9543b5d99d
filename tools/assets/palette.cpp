/*
 * Turns a text description of a 256-colour palette into the palette itself and a 64-row shade
 * table that maps a colour and a brightness to a palette entry. Design_Palette runs Palette_Reader
 * over the source first; each statement writes entries, names or columns into the design, or keeps
 * lighting settings in the reader. Statements build on earlier ones, so ramps come before the
 * colours and pulse that name them, and colours before the emissive and ambient lists. Only when
 * the whole palette stands does Shade_Entry fill the table, searching it with Nearest.
 */
#include "tools/assets/palette.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace zdemo::tools::assets {

namespace {

// Position runs 0 to 1 along the ramp and channels 0 to 63; Parse_Stop refuses anything outside.
struct Stop {
    double at = 0;
    Rgb colour;
};

bool Parse_Stop(const std::string& token, Stop* stop) {
    double at = 0, r = 0, g = 0, b = 0;
    char colon = 0, c1 = 0, c2 = 0;
    std::istringstream in(token);
    if (!(in >> at >> colon >> r >> c1 >> g >> c2 >> b) || colon != ':' || c1 != ',' || c2 != ',') return false;
    if (at < 0 || at > 1 || r < 0 || r > 63 || g < 0 || g > 63 || b < 0 || b > 63) return false;
    *stop = {at, {r, g, b}};
    return true;
}

// Needs at least one stop, in rising order. Positions before the first or after the last stop take
// that stop's colour. With stops 0:0,0,0 and 1:60,60,60, t = 0.25 gives 15,15,15. Two stops at one
// position make a hard edge: t exactly there gets the earlier colour, anything beyond starts from
// the later.
Rgb Along(const std::vector<Stop>& stops, double t) {
    if (t <= stops.front().at) return stops.front().colour;
    for (std::size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].at) {
            const Stop& a = stops[i - 1];
            const Stop& b = stops[i];
            const double u = b.at > a.at ? (t - a.at) / (b.at - a.at) : 1.0;
            return {a.colour.r + (b.colour.r - a.colour.r) * u, a.colour.g + (b.colour.g - a.colour.g) * u,
                    a.colour.b + (b.colour.b - a.colour.b) * u};
        }
    }
    return stops.back().colour;
}

// The bounds are long because std::clamp needs all its arguments to be of the one type lround
// returns.
std::uint8_t Six_Bits(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 63L)); }

}  // namespace

// Entries are packed as three bytes r, g, b, so entry 10 starts at byte 30. The index is not
// checked.
Rgb Palette_Design::Colour(int index) const {
    const auto i = static_cast<std::size_t>(index) * 3;
    return {double(palette[i]), double(palette[i + 1]), double(palette[i + 2])};
}

// The pointer leads into the design's own ramps, and is null for an unknown name. Of two ramps
// with one name, the first is found.
const Ramp* Palette_Design::Find_Ramp(const std::string& name) const {
    for (const Ramp& r : ramps)
        if (r.name == name) return &r;
    return nullptr;
}

// The order is fixed: palette bytes, then the shade table row by row, 256 columns to a row.
std::vector<std::uint8_t> Palette_Design::Record() const {
    std::vector<std::uint8_t> record(palette.begin(), palette.end());
    record.insert(record.end(), shade.begin(), shade.end());
    return record;
}

// Compares weighted squared distances, green counting most and blue least: 2 off in red scores 12,
// 2 off in green 16. No root is taken, as it would not change the order. The strict comparison
// below lets the lowest index win a tie.
int Nearest(const Palette_Design& design, const Rgb& colour, int first, int last) {
    int best = first;
    double best_distance = 1e300;
    for (int i = first; i <= last; ++i) {
        const Rgb c = design.Colour(i);
        const double dr = c.r - colour.r, dg = c.g - colour.g, db = c.b - colour.b;
        const double distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return best;
}

namespace {

// Reads palette.txt statement by statement into the palette, its named
// colours and ramps, and the settings the shade table is worked out from.
class Palette_Reader {
public:
    // These defaults hold until a light or stars statement replaces them.
    double ambient = 0.2, gain = 1.25;
    int peak = 58;
    int star_from = 12, star_to = 63;
    std::string pulse_ramp;
    // Palette indices, not names, so giving a name a new position later does not change what is
    // listed here.
    std::vector<int> emissive;
    std::map<int, double> ambient_of;  // entries lit from an ambient of their own

    explicit Palette_Reader(Palette_Design* d) : d_(d) {}

    bool Read(std::string_view source, std::string* error) {
        std::istringstream in{std::string(source)};
        std::string line;
        while (std::getline(in, line)) {
            ++number_;
            if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
            std::istringstream words(line);
            std::string key;
            if (!(words >> key)) continue;
            if (!Statement(key, words)) {
                *error = error_;
                return false;
            }
        }
        // A ramp must have claimed entry 0; being black merely because nothing wrote to it is not
        // enough.
        if (!taken_[0] || d_->Colour(0).r != 0 || d_->Colour(0).g != 0 || d_->Colour(0).b != 0) {
            *error = "entry 0 must be black: the show clears to it and the stars erase with it";
            return false;
        }
        // Shade_Entry dereferences the pulse ramp without a null check and relies on this test,
        // together with the lookup in Read_Pulse.
        if (pulse_ramp.empty()) {
            *error = "no pulse ramp given";
            return false;
        }
        return true;
    }

private:
    // Returns false so that a statement can report and stop in a single return.
    bool Fail(const std::string& what) {
        error_ = "line " + std::to_string(number_) + ": " + what;
        return false;
    }

    bool Statement(const std::string& key, std::istringstream& words) {
        if (key == "ramp") return Read_Ramp(words);
        if (key == "colour") return Read_Colour(words);
        if (key == "light") return Read_Light(words);
        if (key == "stars") return Read_Stars(words);
        if (key == "pulse") return Read_Pulse(words);
        if (key == "emissive") return Read_Emissive(words);
        if (key == "ambient") return Read_Ambient(words);
        return Fail("unknown statement \"" + key + "\"");
    }

    // ramp NAME FIRST COUNT POSITION:R,G,B ...: the entries along the stops.
    bool Read_Ramp(std::istringstream& words) {
        Ramp ramp;
        if (!(words >> ramp.name >> ramp.first >> ramp.count) || ramp.first < 0 || ramp.count < 1 ||
            ramp.first + ramp.count > 256)
            return Fail("a ramp needs a name, a first entry and a count within 0..255");
        std::vector<Stop> stops;
        std::string token;
        while (words >> token) {
            Stop s;
            if (!Parse_Stop(token, &s)) return Fail("\"" + token + "\" is not a stop POSITION:R,G,B (0..1, 0..63)");
            if (!stops.empty() && s.at < stops.back().at) return Fail("stops must go up along the ramp");
            stops.push_back(s);
        }
        if (stops.empty()) return Fail("a ramp needs at least one stop");
        for (int i = 0; i < ramp.count; ++i) {
            const int index = ramp.first + i;
            // Each entry belongs to at most one ramp, so no ramp can overwrite another's colours.
            if (taken_[static_cast<std::size_t>(index)]) return Fail("entry " + std::to_string(index) + " is in two ramps");
            taken_[static_cast<std::size_t>(index)] = true;
            // The first entry sits at 0 and the last at 1: five entries fall at 0, 0.25, 0.5, 0.75
            // and 1. A single entry takes position 0, which avoids dividing by zero.
            const Rgb c = Along(stops, ramp.count == 1 ? 0.0 : double(i) / (ramp.count - 1));
            const auto at = static_cast<std::size_t>(index) * 3;
            d_->palette[at] = Six_Bits(c.r);
            d_->palette[at + 1] = Six_Bits(c.g);
            d_->palette[at + 2] = Six_Bits(c.b);
        }
        d_->ramps.push_back(ramp);
        return true;
    }

    bool Read_Colour(std::istringstream& words) {
        std::string name, equals, ramp_name;
        double at = 0;
        if (!(words >> name >> equals >> ramp_name >> at) || equals != "=" || at < 0 || at > 1)
            return Fail("a colour reads: colour NAME = RAMP POSITION");
        const Ramp* ramp = d_->Find_Ramp(ramp_name);
        if (!ramp) return Fail("no ramp \"" + ramp_name + "\" above");
        // A colour is an entry of its ramp, not a new one. On a ramp of 8 from entry 16, position
        // 0.5 gives 3.5, rounded to 4, so entry 20.
        d_->colours[name] = static_cast<std::uint8_t>(ramp->first + std::lround(at * (ramp->count - 1)));
        return true;
    }

    bool Read_Light(std::istringstream& words) {
        std::string a, p, g;
        // Peak is a divisor in Shade_Entry, so it must be at least 1; 63 is the table's last row.
        if (!(words >> a >> ambient >> p >> peak >> g >> gain) || a != "ambient" || p != "peak" || g != "gain" || peak < 1 ||
            peak > 63)
            return Fail("light reads: light ambient A peak ROW gain G");
        return true;
    }

    bool Read_Stars(std::istringstream& words) {
        std::string from, to;
        // Column 0 is refused here and for the pulse, since it has to stay black in every row.
        if (!(words >> d_->star_column >> from >> star_from >> to >> star_to) || from != "from" || to != "to" ||
            d_->star_column < 1 || d_->star_column > 255)
            return Fail("stars reads: stars COLUMN from GREY to GREY");
        return true;
    }

    bool Read_Pulse(std::istringstream& words) {
        std::string ramp_word;
        if (!(words >> d_->pulse_column >> ramp_word >> pulse_ramp) || ramp_word != "ramp" || d_->pulse_column < 1 ||
            d_->pulse_column > 255)
            return Fail("pulse reads: pulse COLUMN ramp RAMP");
        if (!d_->Find_Ramp(pulse_ramp)) return Fail("no ramp \"" + pulse_ramp + "\" above");
        return true;
    }

    bool Read_Emissive(std::istringstream& words) {
        std::string name;
        while (words >> name) {
            auto it = d_->colours.find(name);
            if (it == d_->colours.end()) return Fail("no colour \"" + name + "\" above");
            emissive.push_back(it->second);
        }
        return true;
    }

    // ambient A COLOUR ...: these colours' faces start from ambient A at row 0.
    bool Read_Ambient(std::istringstream& words) {
        double a = 0;
        // Staying below the gain makes brightness rise towards the peak row. The gain compared is
        // the one in force at this line, 1.25 unless a light statement came earlier.
        if (!(words >> a) || a < 0 || a >= gain) return Fail("ambient reads: ambient A COLOUR ..., A from 0 to below the gain");
        std::string name;
        int named = 0;
        while (words >> name) {
            auto it = d_->colours.find(name);
            if (it == d_->colours.end()) return Fail("no colour \"" + name + "\" above");
            // Keyed by entry, so two names for one entry share an ambient, and the last one given
            // holds.
            ambient_of[it->second] = a;
            ++named;
        }
        if (named == 0) return Fail("ambient names no colour");
        return true;
    }

    Palette_Design* d_;
    // Entries already claimed by a ramp.
    std::array<bool, 256> taken_{};
    // Counts every line from 1, blank and comment lines too, so that errors match the source.
    int number_ = 0;
    std::string error_;
};

// Row r of column c: the entry that lights colour c at brightness r. Colour
// 0 stays black, the pulse column walks its ramp over rows 0 to 32, the
// star column greys from far to near, glowing colours keep their entry, and
// every other colour is scaled from its ambient (the light's, or one of its
// own) up to gain at the peak row.
int Shade_Entry(const Palette_Design& d, const Palette_Reader& p, int c, int r) {
    if (c == 0) return 0;
    if (c == d.pulse_column) {
        const Ramp& pulse = *d.Find_Ramp(p.pulse_ramp);
        // Dividing by 32.0 keeps the fraction for rounding. With a ramp of 9, row 16 gives 16 * 8
        // / 32 = 4, the middle entry; rows past 32 stay on the last.
        return pulse.first + static_cast<int>(std::lround(std::min(r, 32) * (pulse.count - 1) / 32.0));
    }
    if (c == d.star_column) {
        const double grey = p.star_from + (p.star_to - p.star_from) * r / 63.0;
        return Nearest(d, {grey, grey, grey});
    }
    if (std::find(p.emissive.begin(), p.emissive.end(), c) != p.emissive.end()) return c;
    const Rgb base = d.Colour(c);
    const auto own = p.ambient_of.find(c);
    const double ambient = own == p.ambient_of.end() ? p.ambient : own->second;
    // With ambient 0.2, gain 1.25 and peak 58, row 29 gives 0.2 + 1.05 * 0.5 = 0.725, so a channel
    // of 40 becomes 29. Rows beyond the peak stay at the gain.
    const double f = ambient + (p.gain - ambient) * std::min(r, p.peak) / double(p.peak);
    // A gain above 1 can push a channel past the palette's range: 60 * 1.25 = 75 is held at 63
    // before the search.
    return Nearest(d, {std::min(63.0, base.r * f), std::min(63.0, base.g * f), std::min(63.0, base.b * f)});
}

}  // namespace

// Works on a local design, so the caller's is untouched when reading fails partway.
bool Design_Palette(std::string_view source, Palette_Design* design, std::string* error) {
    Palette_Design d;
    Palette_Reader reader(&d);
    if (!reader.Read(source, error)) return false;
    // Stored by row, then column: colour 5 at brightness 2 lies at 2 * 256 + 5 = 517.
    for (int c = 0; c < 256; ++c)
        for (int r = 0; r < 64; ++r)
            d.shade[static_cast<std::size_t>(r) * 256 + static_cast<std::size_t>(c)] =
                static_cast<std::uint8_t>(Shade_Entry(d, reader, c, r));
    *design = d;
    return true;
}

}  // namespace zdemo::tools::assets
