#include "tools/assets/palette.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace zdemo::tools::assets {

namespace {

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

std::uint8_t Six_Bits(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 63L)); }

}  // namespace

Rgb Palette_Design::Colour(int index) const {
    const auto i = static_cast<std::size_t>(index) * 3;
    return {double(palette[i]), double(palette[i + 1]), double(palette[i + 2])};
}

const Ramp* Palette_Design::Find_Ramp(const std::string& name) const {
    for (const Ramp& r : ramps)
        if (r.name == name) return &r;
    return nullptr;
}

std::vector<std::uint8_t> Palette_Design::Record() const {
    std::vector<std::uint8_t> record(palette.begin(), palette.end());
    record.insert(record.end(), shade.begin(), shade.end());
    return record;
}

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

bool Design_Palette(std::string_view source, Palette_Design* design, std::string* error) {
    Palette_Design d;
    std::array<bool, 256> taken{};
    double ambient = 0.2, gain = 1.25;
    int peak = 58;
    int star_from = 12, star_to = 63;
    std::string pulse_ramp;
    std::vector<int> emissive;

    std::istringstream in{std::string(source)};
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& what) {
        *error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        if (key == "ramp") {
            Ramp ramp;
            if (!(words >> ramp.name >> ramp.first >> ramp.count) || ramp.first < 0 || ramp.count < 1 ||
                ramp.first + ramp.count > 256)
                return fail("a ramp needs a name, a first entry and a count within 0..255");
            std::vector<Stop> stops;
            std::string token;
            while (words >> token) {
                Stop s;
                if (!Parse_Stop(token, &s)) return fail("\"" + token + "\" is not a stop POSITION:R,G,B (0..1, 0..63)");
                if (!stops.empty() && s.at < stops.back().at) return fail("stops must go up along the ramp");
                stops.push_back(s);
            }
            if (stops.empty()) return fail("a ramp needs at least one stop");
            for (int i = 0; i < ramp.count; ++i) {
                const int index = ramp.first + i;
                if (taken[static_cast<std::size_t>(index)]) return fail("entry " + std::to_string(index) + " is in two ramps");
                taken[static_cast<std::size_t>(index)] = true;
                const Rgb c = Along(stops, ramp.count == 1 ? 0.0 : double(i) / (ramp.count - 1));
                const auto at = static_cast<std::size_t>(index) * 3;
                d.palette[at] = Six_Bits(c.r);
                d.palette[at + 1] = Six_Bits(c.g);
                d.palette[at + 2] = Six_Bits(c.b);
            }
            d.ramps.push_back(ramp);
        } else if (key == "colour") {
            std::string name, equals, ramp_name;
            double at = 0;
            if (!(words >> name >> equals >> ramp_name >> at) || equals != "=" || at < 0 || at > 1)
                return fail("a colour reads: colour NAME = RAMP POSITION");
            const Ramp* ramp = d.Find_Ramp(ramp_name);
            if (!ramp) return fail("no ramp \"" + ramp_name + "\" above");
            d.colours[name] = static_cast<std::uint8_t>(ramp->first + std::lround(at * (ramp->count - 1)));
        } else if (key == "light") {
            std::string a, p, g;
            if (!(words >> a >> ambient >> p >> peak >> g >> gain) || a != "ambient" || p != "peak" || g != "gain" ||
                peak < 1 || peak > 63)
                return fail("light reads: light ambient A peak ROW gain G");
        } else if (key == "stars") {
            std::string from, to;
            if (!(words >> d.star_column >> from >> star_from >> to >> star_to) || from != "from" || to != "to" ||
                d.star_column < 1 || d.star_column > 255)
                return fail("stars reads: stars COLUMN from GREY to GREY");
        } else if (key == "pulse") {
            std::string ramp_word;
            if (!(words >> d.pulse_column >> ramp_word >> pulse_ramp) || ramp_word != "ramp" || d.pulse_column < 1 ||
                d.pulse_column > 255)
                return fail("pulse reads: pulse COLUMN ramp RAMP");
            if (!d.Find_Ramp(pulse_ramp)) return fail("no ramp \"" + pulse_ramp + "\" above");
        } else if (key == "emissive") {
            std::string name;
            while (words >> name) {
                auto it = d.colours.find(name);
                if (it == d.colours.end()) return fail("no colour \"" + name + "\" above");
                emissive.push_back(it->second);
            }
        } else {
            return fail("unknown statement \"" + key + "\"");
        }
    }
    if (!taken[0] || d.Colour(0).r != 0 || d.Colour(0).g != 0 || d.Colour(0).b != 0) {
        *error = "entry 0 must be black: the show clears to it and the stars erase with it";
        return false;
    }
    if (pulse_ramp.empty()) {
        *error = "no pulse ramp given";
        return false;
    }

    for (int c = 0; c < 256; ++c) {
        const Rgb base = d.Colour(c);
        const bool glows = std::find(emissive.begin(), emissive.end(), c) != emissive.end();
        for (int r = 0; r < 64; ++r) {
            int entry = 0;
            if (c == 0) {
                entry = 0;
            } else if (c == d.pulse_column) {
                const Ramp& p = *d.Find_Ramp(pulse_ramp);
                entry = p.first + static_cast<int>(std::lround(std::min(r, 32) * (p.count - 1) / 32.0));
            } else if (c == d.star_column) {
                const double grey = star_from + (star_to - star_from) * r / 63.0;
                entry = Nearest(d, {grey, grey, grey});
            } else if (glows) {
                entry = c;
            } else {
                const double f = ambient + (gain - ambient) * std::min(r, peak) / double(peak);
                entry = Nearest(d, {std::min(63.0, base.r * f), std::min(63.0, base.g * f), std::min(63.0, base.b * f)});
            }
            d.shade[static_cast<std::size_t>(r) * 256 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(entry);
        }
    }
    *design = d;
    return true;
}

}  // namespace zdemo::tools::assets
