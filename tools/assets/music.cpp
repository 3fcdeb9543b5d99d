#include "tools/assets/music.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>

namespace zdemo::tools::assets {

namespace {

constexpr double Pi = 3.14159265358979323846;
// Pitched instruments are drawn at this rate with 64 samples to a period of
// C-4, so that a C2Spd of the same value plays C-4 at 261.6 Hz.
constexpr int Pitch_Rate = 16744;
constexpr int Drum_Rate = 22050;

// A small deterministic noise source (a linear congruential generator).
struct Noise {
    std::uint32_t state = 1;
    double Next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

s3m::Sample To_Sample(const std::string& name, const std::vector<double>& wave, std::uint32_t c2spd,
                      std::uint8_t volume) {
    double peak = 1e-9;
    for (double v : wave) peak = std::max(peak, std::fabs(v));
    s3m::Sample s;
    s.name = name;
    s.c2spd = c2spd;
    s.volume = volume;
    s.data.reserve(wave.size());
    for (double v : wave)
        s.data.push_back(static_cast<std::uint8_t>(128 + std::clamp(std::lround(v / peak * 126.0), -127L, 127L)));
    return s;
}

// Harmonics of a period of `period` samples at sample n, weighed by amp(h).
template <typename Amp>
double Additive(double phase, int harmonics, Amp amp) {
    double v = 0;
    for (int h = 1; h <= harmonics; ++h) v += amp(h) * std::sin(2 * Pi * h * phase);
    return v;
}

s3m::Sample Kick() {
    const int n = Drum_Rate * 32 / 100;
    std::vector<double> w(static_cast<std::size_t>(n));
    double phase = 0;
    Noise noise{7};
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / Drum_Rate;
        const double f = 44 + 120 * std::exp(-t / 0.03);
        phase += f / Drum_Rate;
        const double body = std::sin(2 * Pi * phase) * std::exp(-t / 0.13);
        const double click = noise.Next() * std::exp(-t / 0.002) * 0.5;
        w[static_cast<std::size_t>(i)] = std::tanh(1.6 * (body + click));
    }
    return To_Sample("kick", w, Drum_Rate, 64);
}

s3m::Sample Snare() {
    const int n = Drum_Rate * 24 / 100;
    std::vector<double> w(static_cast<std::size_t>(n));
    Noise noise{11};
    double last = 0, phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / Drum_Rate;
        const double raw = noise.Next();
        const double bright = raw - 0.6 * last;  // a gentle high-pass
        last = raw;
        phase += (185 + 60 * std::exp(-t / 0.01)) / Drum_Rate;
        w[static_cast<std::size_t>(i)] =
            bright * std::exp(-t / 0.055) * 0.8 + std::sin(2 * Pi * phase) * std::exp(-t / 0.035) * 0.6;
    }
    return To_Sample("snare", w, Drum_Rate, 64);
}

s3m::Sample Hat() {
    const int n = Drum_Rate * 7 / 100;
    std::vector<double> w(static_cast<std::size_t>(n));
    Noise noise{13};
    double last = 0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / Drum_Rate;
        const double raw = noise.Next();
        w[static_cast<std::size_t>(i)] = (raw - last) * std::exp(-t / 0.016);
        last = raw;
    }
    return To_Sample("hat", w, Drum_Rate, 64);
}

s3m::Sample Crash() {
    const int n = Drum_Rate * 16 / 10;
    std::vector<double> w(static_cast<std::size_t>(n));
    Noise noise{17};
    double last = 0;
    const double partials[] = {3110, 4270, 5330, 6810, 7420};
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / Drum_Rate;
        const double raw = noise.Next();
        double metal = 0;
        for (double f : partials) metal += (std::sin(2 * Pi * f * t) > 0 ? 1.0 : -1.0) * 0.12;
        w[static_cast<std::size_t>(i)] = ((raw - last) * 0.8 + metal) * std::exp(-t / 0.45) * (1 - std::exp(-t / 0.002));
        last = raw;
    }
    return To_Sample("crash", w, Drum_Rate, 64);
}

// A sound that holds: an attack segment and then a loop of whole periods of
// every partial, so the loop joins without a click.
s3m::Sample Looped(const std::string& name, std::vector<double> w, std::uint32_t loop_start, std::uint32_t loop_length,
                   std::uint32_t c2spd) {
    s3m::Sample s = To_Sample(name, w, c2spd, 64);
    s.loop = true;
    s.loop_start = loop_start;
    s.loop_end = loop_start + loop_length;
    return s;
}

s3m::Sample Bass() {
    // Drawn at C-3 (128 samples a period); C2Spd twice the rate puts C-4 at
    // its pitch. The tone starts bright and settles by the loop's start.
    constexpr int period = 128;
    constexpr int loop_start = period * 64;   // 0.49 s
    constexpr int loop_length = period * 16;
    std::vector<double> w(loop_start + loop_length);
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double t = double(i) / Pitch_Rate;
        const double settle = std::pow(std::max(0.0, 1.0 - double(i) / loop_start), 2.0);
        const double phase = double(i) / period;
        const double saw = Additive(phase, 24, [&](int h) {
            const double bright = std::exp(-(h - 1) * (0.35 - 0.3 * settle));
            return bright / h;
        });
        const double sub = std::sin(2 * Pi * phase) * 0.6;
        const double level = 0.45 + 0.55 * settle;
        w[i] = (saw + sub) * level * std::min(1.0, t / 0.003);
    }
    return Looped("bass", w, loop_start, loop_length, 2 * Pitch_Rate);
}

s3m::Sample Lead() {
    // Two pulse waves a few cents apart: 128 and 129 periods in one loop.
    constexpr int loop_length = 64 * 128;
    constexpr int loop_start = 4096;
    std::vector<double> w(loop_start + loop_length);
    auto pulse = [](double phase) {
        return Additive(phase, 20, [](int h) { return std::sin(Pi * h * 0.3) / h * std::exp(-h * 0.08); });
    };
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double t = double(i) / Pitch_Rate;
        const double a = pulse(double(i) / 64.0);
        const double b = pulse(double(i) * 129.0 / loop_length);
        const double envelope = std::min(1.0, t / 0.008) * (0.75 + 0.25 * std::exp(-t / 0.08));
        const double hold = i >= loop_start ? 0.75 : envelope;
        w[i] = (a + 0.7 * b) * hold;
    }
    return Looped("lead", w, loop_start, loop_length, Pitch_Rate);
}

s3m::Sample Arp() {
    // A plucked square: bright at the start, soft as it dies.
    const int n = Pitch_Rate * 35 / 100;
    std::vector<double> w(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / Pitch_Rate;
        const double v = Additive(i / 64.0, 15, [&](int h) {
            return (h % 2 ? 1.0 / h : 0.15 / h) * std::exp(-t * (4.0 + 2.5 * h));
        });
        w[static_cast<std::size_t>(i)] = v * std::min(1.0, t / 0.002);
    }
    return To_Sample("arp", w, Pitch_Rate, 64);
}

s3m::Sample Pad() {
    // Three soft saws, 511, 512 and 513 periods in one loop of two seconds:
    // a slow chorus that joins seamlessly.
    constexpr int loop_length = 32768;
    constexpr int loop_start = 8192;
    std::vector<double> w(loop_start + loop_length);
    const double cycles[] = {511, 512, 513};
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double t = double(i) / Pitch_Rate;
        double v = 0;
        for (double c : cycles) {
            const double phase = double(i) * c / loop_length;
            v += Additive(phase, 12, [](int h) { return std::pow(double(h), -1.4); });
        }
        const double attack = i >= loop_start ? 1.0 : std::min(1.0, t / 0.25);
        w[i] = v * attack;
    }
    return Looped("pad", w, loop_start, loop_length, Pitch_Rate);
}

// ---------------------------------------------------------------- the score

enum Instrument { Kick_I = 1, Snare_I, Hat_I, Crash_I, Bass_I, Lead_I, Arp_I, Pad_I };
constexpr int Channels = 10;
constexpr int Pad_Channel = 7;

struct Chord {
    int bass = 0;             // semitones from C-0
    std::vector<int> notes;   // the pad's voicing, low to high
};

bool Parse_Note(const std::string& s, int* semis) {
    static const std::map<char, int> base{{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
    if (s.size() < 2 || !base.count(s[0])) return false;
    std::size_t i = 1;
    int v = base.at(s[0]);
    if (s[i] == '#') { ++v; ++i; } else if (s[i] == 'b') { --v; ++i; }
    if (i + 1 != s.size() || s[i] < '0' || s[i] > '8') return false;
    *semis = v + 12 * (s[i] - '0');
    return true;
}

std::uint8_t To_S3m_Note(int semis) {
    return s3m::Note(semis / 12, semis % 12);
}

// Words to row tokens: "E5" a note, "x.o." one token per character, and a
// "*N" suffix repeats what comes before it N times.
bool Expand(const std::vector<std::string>& words, std::vector<std::string>* tokens, std::string* error) {
    for (const std::string& w : words) {
        if (w == "|") continue;
        std::string base = w;
        int times = 1;
        if (const auto star = w.find('*'); star != std::string::npos) {
            base = w.substr(0, star);
            try {
                times = std::stoi(w.substr(star + 1));
            } catch (...) {
                times = -1;
            }
            if (times < 1 || times > 64 || base.empty()) {
                *error = "\"" + w + "\" repeats a bad number of times";
                return false;
            }
        }
        std::vector<std::string> one;
        int semis = 0;
        if (Parse_Note(base, &semis)) {
            one.push_back(base);
        } else {
            for (char c : base) one.emplace_back(1, c);
        }
        for (int i = 0; i < times; ++i) tokens->insert(tokens->end(), one.begin(), one.end());
    }
    return true;
}

struct Part {
    std::vector<std::string> tokens;
    int transpose = 0;
};

struct Section {
    std::string name;
    int rows = 64;
    bool pickup = false;
    std::vector<std::string> chords;
    std::map<std::string, Part> parts;
    std::map<std::string, int> levels;
    int pad_from = -1, pad_to = -1;
    int line = 0;
};

}  // namespace

std::vector<s3m::Sample> Make_Instruments() {
    return {Kick(), Snare(), Hat(), Crash(), Bass(), Lead(), Arp(), Pad()};
}

bool Compose(std::string_view source, Composition* composition, std::string* error) {
    Composition c;
    std::map<std::string, Chord> chords;
    std::map<std::string, std::vector<std::string>> lines;
    std::vector<Section> sections;
    std::vector<std::string> order;
    int start_tempo = 0;
    std::string last_line_name;
    // The mix: every part's volume unless a section says otherwise.
    std::map<std::string, int> default_levels{{"kick", 64}, {"snare", 50}, {"hat", 24}, {"crash", 40},
                                              {"bass", 46}, {"arp", 22}, {"lead", 40}};

    std::istringstream in{std::string(source)};
    std::string text;
    int number = 0;
    auto fail = [&](const std::string& what) {
        *error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    static const std::vector<std::string> part_names{"kick", "snare", "hat", "crash", "bass", "arp", "lead"};
    while (std::getline(in, text)) {
        ++number;
        // A comment starts with a word that begins with '#' (G#4 is a note).
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '#' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t')) {
                text.erase(i);
                break;
            }
        std::istringstream words_in(text);
        std::vector<std::string> words;
        for (std::string w; words_in >> w;) words.push_back(w);
        if (words.empty()) continue;
        const std::string key = words[0];
        const std::vector<std::string> rest(words.begin() + 1, words.end());
        if (key == "title") {
            std::string title;
            for (const auto& w : rest) title += (title.empty() ? "" : " ") + w;
            if (title.size() > 28) return fail("the title has more than 28 characters");
            c.song.title = title;
        } else if (key == "tempo" || key == "speed" || key == "start_tempo") {
            int v = 0;
            try {
                v = rest.size() == 1 ? std::stoi(rest[0]) : 0;
            } catch (...) {
                v = 0;
            }
            if (key == "speed" ? (v < 1 || v > 31) : (v < 33 || v > 255)) return fail(key + " out of range");
            (key == "tempo" ? c.tempo : key == "speed" ? c.speed : start_tempo) = v;
        } else if (key == "chord") {
            if (rest.size() < 3) return fail("a chord reads: chord NAME BASS NOTE ...");
            Chord ch;
            if (!Parse_Note(rest[1], &ch.bass)) return fail("\"" + rest[1] + "\" is not a note");
            for (std::size_t i = 2; i < rest.size(); ++i) {
                int n = 0;
                if (!Parse_Note(rest[i], &n)) return fail("\"" + rest[i] + "\" is not a note");
                ch.notes.push_back(n);
            }
            if (ch.notes.size() != 3) return fail("a chord's voicing has three notes, one per pad channel");
            chords[rest[0]] = ch;
        } else if (key == "line") {
            if (rest.empty()) return fail("a line needs a name");
            std::vector<std::string> tokens;
            std::string why;
            if (!Expand({rest.begin() + 1, rest.end()}, &tokens, &why)) return fail(why);
            lines[rest[0]] = tokens;
            last_line_name = rest[0];
        } else if (key == "+") {
            if (last_line_name.empty()) return fail("a continuation with no line above");
            std::string why;
            if (!Expand(rest, &lines[last_line_name], &why)) return fail(why);
        } else if (key == "section") {
            last_line_name.clear();
            Section s;
            s.line = number;
            try {
                if (rest.size() < 2) throw 0;
                s.name = rest[0];
                s.rows = std::stoi(rest[1]);
            } catch (...) {
                return fail("a section reads: section NAME ROWS [pickup]");
            }
            s.pickup = rest.size() > 2 && rest[2] == "pickup";
            if (s.rows < 2 || s.rows > 64) return fail("a section has 2 to 64 rows");
            sections.push_back(s);
        } else if (key == "order") {
            order.insert(order.end(), rest.begin(), rest.end());
        } else if (key == "level" && sections.empty()) {
            int v = -1;
            try {
                v = rest.size() == 2 ? std::stoi(rest[1]) : -1;
            } catch (...) {
                v = -1;
            }
            if (v < 0 || v > 64 || !default_levels.count(rest[0])) return fail("level reads: level PART 0..64");
            default_levels[rest[0]] = v;
        } else {
            if (sections.empty()) return fail("\"" + key + "\" outside a section");
            Section& s = sections.back();
            if (key == "chords") {
                for (const auto& w : rest)
                    if (!chords.count(w)) return fail("no chord \"" + w + "\" above");
                s.chords = rest;
            } else if (key == "pad") {
                try {
                    s.pad_from = std::stoi(rest.at(0));
                    s.pad_to = rest.size() > 1 ? std::stoi(rest[1]) : s.pad_from;
                } catch (...) {
                    return fail("pad reads: pad VOLUME [VOLUME_AT_END]");
                }
                if (s.pad_from < 0 || s.pad_from > 64 || s.pad_to < 0 || s.pad_to > 64) return fail("pad volumes are 0..64");
            } else if (key == "level") {
                int v = -1;
                try {
                    v = std::stoi(rest.at(1));
                } catch (...) {
                    v = -1;
                }
                if (rest.size() != 2 || v < 0 || v > 64 ||
                    std::find(part_names.begin(), part_names.end(), rest[0]) == part_names.end())
                    return fail("level reads: level PART 0..64");
                s.levels[rest[0]] = v;
            } else if (std::find(part_names.begin(), part_names.end(), key) != part_names.end()) {
                // Words are tokens, names of lines above, or a transposition
                // (+N or -N) for the notes of the whole part.
                Part p;
                for (const std::string& w : rest) {
                    if (lines.count(w)) {
                        p.tokens.insert(p.tokens.end(), lines[w].begin(), lines[w].end());
                    } else if (w.size() > 1 && (w[0] == '+' || w[0] == '-') &&
                               w.find_first_not_of("0123456789", 1) == std::string::npos) {
                        p.transpose = std::stoi(w);
                    } else {
                        std::string why;
                        if (!Expand({w}, &p.tokens, &why)) return fail(why);
                    }
                }
                if (p.tokens.empty()) return fail("an empty part");
                s.parts[key] = p;
            } else {
                return fail("unknown statement \"" + key + "\"");
            }
        }
    }
    if (sections.empty()) {
        *error = "no sections";
        return false;
    }

    // Patterns, one per section.
    c.song.channels = Channels;
    c.song.initial_speed = static_cast<std::uint8_t>(c.speed);
    c.song.initial_tempo = static_cast<std::uint8_t>(c.tempo);
    c.song.samples = Make_Instruments();
    std::map<std::string, int> pattern_of;
    for (const Section& s : sections) {
        number = s.line;
        if (pattern_of.count(s.name)) return fail("two sections named \"" + s.name + "\"");
        if (s.chords.empty() && (s.parts.count("bass") || s.parts.count("arp") || s.pad_from >= 0))
            return fail("section \"" + s.name + "\" plays bass, arp or pad without chords");
        s3m::Pattern pattern;
        const int offset = s.pickup ? 1 : 0;
        const int rows = s.rows;
        auto level = [&](const std::string& part, int) {
            auto it = s.levels.find(part);
            return it == s.levels.end() ? default_levels.at(part) : it->second;
        };
        auto chord_at = [&](int m) -> const Chord& {
            const std::size_t bar = std::min(static_cast<std::size_t>(m / 16), s.chords.size() - 1);
            return chords.at(s.chords[bar]);
        };
        struct Drum { const char* part; int channel; int instrument; int level; };
        const Drum drums[] = {{"kick", 0, Kick_I, 64}, {"snare", 1, Snare_I, 50}, {"hat", 2, Hat_I, 24}, {"crash", 3, Crash_I, 40}};
        for (int m = 0; m + offset < rows; ++m) {
            auto& row = pattern.rows[static_cast<std::size_t>(m + offset)];
            auto token = [&](const std::string& part) -> std::string {
                auto it = s.parts.find(part);
                if (it == s.parts.end()) return ".";
                return it->second.tokens[static_cast<std::size_t>(m) % it->second.tokens.size()];
            };
            for (const Drum& d : drums) {
                const std::string t = token(d.part);
                s3m::Cell& cell = row[static_cast<std::size_t>(d.channel)];
                const int full = level(d.part, d.level);
                if (t == "x" || t == "o") {
                    cell.note = s3m::Note(4, 0);
                    cell.instrument = static_cast<std::uint8_t>(d.instrument);
                    cell.volume = static_cast<std::uint8_t>(t == "x" ? full : std::lround(full * 0.55));
                } else if (t == "^") {
                    cell.note = s3m::Note_Cut;
                } else if (t != "." && t != "-") {
                    return fail(std::string("\"") + t + "\" is not a drum hit (x, o, ., -, ^) in " + d.part);
                }
            }
            if (!s.chords.empty()) {
                const Chord& ch = chord_at(m);
                // Bass: R root, O an octave up, 5 the fifth, 3 the chord's third, 7 the minor seventh.
                const std::string b = token("bass");
                s3m::Cell& bass = row[4];
                int interval = -1;
                if (b == "R") interval = 0;
                else if (b == "O") interval = 12;
                else if (b == "5") interval = 7;
                else if (b == "7") interval = 10;
                else if (b == "3") {
                    interval = 3;
                    for (int n : ch.notes)
                        if (((n - ch.bass) % 12 + 12) % 12 == 4) interval = 4;
                }
                else if (b == "^") bass.note = s3m::Note_Cut;
                else if (b != "." && b != "-") return fail("\"" + b + "\" is not a bass step (R O 5 3 7 . - ^)");
                if (interval >= 0) {
                    bass.note = To_S3m_Note(ch.bass + interval);
                    bass.instrument = Bass_I;
                    bass.volume = static_cast<std::uint8_t>(level("bass", 46));
                }
                // Arp: 0..2 the voicing's notes an octave up, 3 its lowest two octaves up.
                const std::string a = token("arp");
                s3m::Cell& arp = row[6];
                if (a.size() == 1 && a[0] >= '0' && a[0] <= '3') {
                    const int k = a[0] - '0';
                    arp.note = To_S3m_Note(k < 3 ? ch.notes[static_cast<std::size_t>(k)] + 12 : ch.notes[0] + 24);
                    arp.instrument = Arp_I;
                    arp.volume = static_cast<std::uint8_t>(level("arp", 22));
                } else if (a == "^") {
                    arp.note = s3m::Note_Cut;
                } else if (a != "." && a != "-") {
                    return fail("\"" + a + "\" is not an arp step (0 1 2 3 . - ^)");
                }
                // Pad: the voicing at every bar, its volume walking from the
                // section's first value to its last, updated every four rows.
                if (s.pad_from >= 0 && m % 4 == 0) {
                    const int last = std::max(1, rows - offset - 1);
                    const int v = static_cast<int>(std::lround(s.pad_from + (s.pad_to - s.pad_from) * double(m) / last));
                    for (int k = 0; k < 3; ++k) {
                        s3m::Cell& pad = row[static_cast<std::size_t>(Pad_Channel + k)];
                        if (m % 16 == 0) {
                            pad.note = To_S3m_Note(ch.notes[static_cast<std::size_t>(k)]);
                            pad.instrument = Pad_I;
                        }
                        pad.volume = static_cast<std::uint8_t>(v);
                    }
                }
            }
            const std::string l = token("lead");
            s3m::Cell& lead = row[5];
            int semis = 0;
            if (Parse_Note(l, &semis)) {
                semis += s.parts.at("lead").transpose;
                if (semis < 0 || semis >= 96) return fail("a lead note out of range");
                lead.note = To_S3m_Note(semis);
                lead.instrument = Lead_I;
                lead.volume = static_cast<std::uint8_t>(level("lead", 40));
            } else if (l == "^") {
                lead.note = s3m::Note_Cut;
            } else if (l != "." && l != "-") {
                return fail("\"" + l + "\" is not a lead note");
            }
        }
        if (rows < 64) {
            s3m::Cell& cell = pattern.rows[static_cast<std::size_t>(rows - 1)][Channels - 1];
            cell.command = s3m::Command('C');
            cell.info = 0;
        }
        pattern_of[s.name] = static_cast<int>(c.song.patterns.size());
        c.song.patterns.push_back(pattern);
        c.sections.push_back({s.name, rows});
    }

    // The first pattern in the order list: with a pickup, its row 0 lasts
    // one tick at the starting tempo and row 1 sets the song's pace.
    number = 0;
    if (order.empty()) return fail("no order list");
    for (const std::string& name : order) {
        auto it = pattern_of.find(name);
        if (it == pattern_of.end()) {
            *error = "the order list names \"" + name + "\", which is no section";
            return false;
        }
        c.song.orders.push_back(static_cast<std::uint8_t>(it->second));
    }
    const Section& first = sections[static_cast<std::size_t>(c.song.orders[0])];
    if (first.pickup) {
        if (start_tempo == 0) {
            *error = "a pickup needs a start_tempo";
            return false;
        }
        c.song.initial_speed = 1;
        c.song.initial_tempo = static_cast<std::uint8_t>(start_tempo);
        auto& row1 = c.song.patterns[c.song.orders[0]].rows[1];
        row1[Pad_Channel].command = s3m::Command('A');
        row1[Pad_Channel].info = static_cast<std::uint8_t>(c.speed);
        row1[Pad_Channel + 1].command = s3m::Command('T');
        row1[Pad_Channel + 1].info = static_cast<std::uint8_t>(c.tempo);
    }
    *composition = c;
    return true;
}

}  // namespace zdemo::tools::assets
