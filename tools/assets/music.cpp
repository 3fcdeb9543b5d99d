/*
 * Turns the text of a song into an S3M composition. Compose lets Score_Reader parse the text into
 * a Score, then Build_Song has Pattern_Writer fill one pattern per section, translates the order
 * list from names to pattern numbers, and Start_Song adds the opening commands. The instruments
 * are computed as floating-point waves with fixed noise seeds and scaled to 8 bits by To_Sample.
 * Reading runs from top to bottom, so a section can use just the chords and lines defined above
 * it. A failure travels up as false with a message in the error string.
 */
#include "tools/assets/music.h"

#include <algorithm>
#include <array>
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
// Drums are struck as C-4 and carry this rate as their C2Spd, so they play at the speed they were
// drawn.
constexpr int Drum_Rate = 22050;

// A small deterministic noise source (a linear congruential generator).
struct Noise {
    std::uint32_t state = 1;
    double Next() {
        // Unsigned overflow is the modulus of the generator, 2 to the 32nd.
        state = state * 1664525u + 1013904223u;
        // The low 8 bits are dropped because they repeat soonest in such a generator. The
        // remaining 24 bits map to -1 up to just under 1.
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

// Scales a wave to its own peak and stores it as unsigned bytes around 128. The loudest point
// lands 126 steps away, so the bytes lie between 2 and 254 whatever the level of the input.
s3m::Sample To_Sample(const std::string& name, const std::vector<double>& wave, std::uint32_t c2spd,
                      std::uint8_t volume) {
    // A tiny start value instead of 0 keeps a silent wave from dividing by zero.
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
    // The phase counts periods, so 1.25 is a quarter of the way into the second one. Callers keep
    // the highest harmonic below half the samples of a period, as with 24 harmonics on the bass's
    // 128 samples, so that none folds back as a false tone.
    double v = 0;
    for (int h = 1; h <= harmonics; ++h) v += amp(h) * std::sin(2 * Pi * h * phase);
    return v;
}

// A sine that drops from 164 Hz towards 44 Hz, with a burst of noise of a few milliseconds for the
// beater.
s3m::Sample Kick() {
    const int n = Drum_Rate * 32 / 100;
    std::vector<double> w(static_cast<std::size_t>(n));
    double phase = 0;
    Noise noise{7};
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / Drum_Rate;
        const double f = 44 + 120 * std::exp(-t / 0.03);
        // The phase is summed step by step because the frequency moves; multiplying the current
        // frequency by t would bend the pitch wrongly.
        phase += f / Drum_Rate;
        const double body = std::sin(2 * Pi * phase) * std::exp(-t / 0.13);
        const double click = noise.Next() * std::exp(-t / 0.002) * 0.5;
        // The tanh rounds off the loud start and so thickens the hit without hard clipping.
        w[static_cast<std::size_t>(i)] = std::tanh(1.6 * (body + click));
    }
    return To_Sample("kick", w, Drum_Rate, 64);
}

// Noise for the wires, plus a tone that falls from 245 to 185 Hz and dies sooner than the noise.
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
        // The difference of neighbouring noise values weakens the low frequencies and leaves the
        // hiss.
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
    // These frequencies are not multiples of one another, so their square waves clang instead of
    // forming a note.
    const double partials[] = {3110, 4270, 5330, 6810, 7420};
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / Drum_Rate;
        const double raw = noise.Next();
        double metal = 0;
        for (double f : partials) metal += (std::sin(2 * Pi * f * t) > 0 ? 1.0 : -1.0) * 0.12;
        // The last factor rises from 0 within a few milliseconds, so the sample does not begin
        // with a jump.
        w[static_cast<std::size_t>(i)] = ((raw - last) * 0.8 + metal) * std::exp(-t / 0.45) * (1 - std::exp(-t / 0.002));
        last = raw;
    }
    return To_Sample("crash", w, Drum_Rate, 64);
}

// A sound that holds: an attack segment and then a loop of whole periods of
// every partial, so the loop joins without a click.
s3m::Sample Looped(const std::string& name, std::vector<double> w, std::uint32_t loop_start, std::uint32_t loop_length,
                   std::uint32_t c2spd) {
    // The wave must be exactly loop_start + loop_length samples long, as the callers make it,
    // because loop_end is one past the last sample.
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
        // Falls from 1 to 0 at the loop's start, 0.25 halfway. From there on tone and level stand
        // still, which the loop needs to repeat unheard.
        const double settle = std::pow(std::max(0.0, 1.0 - double(i) / loop_start), 2.0);
        const double phase = double(i) / period;
        const double saw = Additive(phase, 24, [&](int h) {
            // Harmonics fade by a factor of exp(-0.05) per step at the start and exp(-0.35) once
            // settled, which darkens the note.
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
    // Only the loop's length has to hold whole periods. The second pulse enters the loop in the
    // middle of a period, 64.5 periods in, but is at the same point again 129 periods later.
    constexpr int loop_start = 4096;
    std::vector<double> w(loop_start + loop_length);
    auto pulse = [](double phase) {
        // These are the harmonics of a pulse that is high for 30 percent of its period; the
        // exponential softens the top ones.
        return Additive(phase, 20, [](int h) { return std::sin(Pi * h * 0.3) / h * std::exp(-h * 0.08); });
    };
    for (std::size_t i = 0; i < w.size(); ++i) {
        const double t = double(i) / Pitch_Rate;
        const double a = pulse(double(i) / 64.0);
        const double b = pulse(double(i) * 129.0 / loop_length);
        const double envelope = std::min(1.0, t / 0.008) * (0.75 + 0.25 * std::exp(-t / 0.08));
        // The level is pinned inside the loop, as a decay that went on there would jump back at
        // every repeat. The envelope has come down to about 0.76 by then, so the step to 0.75 is
        // small.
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
            // Odd harmonics make the square and even ones add a little body. Higher ones die
            // faster: the first at a rate of 6.5 per second, the fifteenth at 41.5.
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
            // Over the loop the three voices complete 511, 512 and 513 whole periods, so they
            // drift apart and meet again exactly at the join.
            const double phase = double(i) * c / loop_length;
            v += Additive(phase, 12, [](int h) { return std::pow(double(h), -1.4); });
        }
        // The quarter-second swell is about 4186 samples long and is over well before the loop
        // starts at 8192.
        const double attack = i >= loop_start ? 1.0 : std::min(1.0, t / 0.25);
        w[i] = v * attack;
    }
    return Looped("pad", w, loop_start, loop_length, Pitch_Rate);
}

// ---------------------------------------------------------------- the score

enum Instrument { Kick_I = 1, Snare_I, Hat_I, Crash_I, Bass_I, Lead_I, Arp_I, Pad_I };
// Four drums, bass, lead and arp take one channel apiece, and the pad takes the last three.
constexpr int Channels = 10;
constexpr int Kick_Channel = 0, Bass_Channel = 4, Lead_Channel = 5, Arp_Channel = 6, Pad_Channel = 7;
// Global-volume commands of a fade go on the crash's channel, which carries
// no other command.
constexpr int Fade_Channel = 3;
// The "X" command's value for the exact middle (0x40 of 0x80).
constexpr std::uint8_t Centre_Pan = 0x40;

struct Chord {
    int bass = 0;             // semitones from C-0
    std::vector<int> notes;   // the pad's voicing, low to high
};

// Reads a letter, an optional # or b and one octave digit: "F#3" is 5 + 1 + 36 = 42 semitones
// above C-0.
bool Parse_Note(const std::string& s, int* semis) {
    static const std::map<char, int> base{{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
    if (s.size() < 2 || !base.count(s[0])) return false;
    std::size_t i = 1;
    int v = base.at(s[0]);
    if (s[i] == '#') { ++v; ++i; } else if (s[i] == 'b') { --v; ++i; }
    // The octave digit must be the last character. For "C#" the length test fails first, so
    // nothing is read past the end.
    if (i + 1 != s.size() || s[i] < '0' || s[i] > '8') return false;
    *semis = v + 12 * (s[i] - '0');
    return true;
}

// For example, 42 becomes octave 3, step 6.
std::uint8_t To_S3m_Note(int semis) {
    return s3m::Note(semis / 12, semis % 12);
}

bool Parse_Int(const std::string& s, int* v) {
    try {
        std::size_t used = 0;
        *v = std::stoi(s, &used);
        // The whole word must be a number, so "12x" fails. An empty word or one too large makes
        // stoi throw, which ends in false as well.
        return used == s.size();
    } catch (...) {
        return false;
    }
}

// Words to row tokens: "E5" a note, "x.o." one token per character, and a
// "*N" suffix repeats what comes before it N times.
bool Expand(const std::vector<std::string>& words, std::vector<std::string>* tokens, std::string* error) {
    // "x...*4" yields 16 tokens and "E5*2" yields two. Characters are not checked here, because
    // what is valid depends on the part; the Write_* methods refuse the wrong ones.
    for (const std::string& w : words) {
        // A bar line is there for the reader and takes no row.
        if (w == "|") continue;
        std::string base = w;
        int times = 1;
        if (const auto star = w.find('*'); star != std::string::npos) {
            base = w.substr(0, star);
            // A malformed count becomes -1 so that the range test below reports it too.
            if (!Parse_Int(w.substr(star + 1), &times)) times = -1;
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

// The tokens repeat when the section has more rows than they cover.
struct Part {
    std::vector<std::string> tokens;
    int transpose = 0;
};

// A value of -1 in pad_from or fade_from means that the section has no such statement. The levels
// here hold just the parts that differ from the score's mix, and line is kept for messages written
// after the reading is done.
struct Section {
    std::string name;
    int rows = 64;
    bool pickup = false;
    std::vector<std::string> chords;
    std::map<std::string, Part> parts;
    std::map<std::string, int> levels;
    int pad_from = -1, pad_to = -1;
    int fade_from = -1, fade_to = -1;  // the song's global volume across the section
    int line = 0;
};

const std::vector<std::string>& Part_Names() {
    static const std::vector<std::string> names{"kick", "snare", "hat", "crash", "bass", "arp", "lead", "pad"};
    return names;
}

bool Is_Part(const std::string& name) {
    return std::find(Part_Names().begin(), Part_Names().end(), name) != Part_Names().end();
}

// Everything song.txt says, read statement by statement.
struct Score {
    std::string title;
    // A start_tempo of 0 means not given, which Start_Song refuses when the first section has a
    // pickup.
    int tempo = 125, speed = 6, start_tempo = 0;
    std::map<std::string, Chord> chords;
    std::map<std::string, std::vector<std::string>> lines;
    std::vector<Section> sections;
    std::vector<std::string> order;
    // The mix: every part's volume unless a section says otherwise, and its
    // place between left (1) and right (15), 8 the middle; "centre" plays in the exact middle.
    std::map<std::string, int> levels{{"kick", 64}, {"snare", 50}, {"hat", 24}, {"crash", 40},
                                      {"bass", 46}, {"arp", 22}, {"lead", 40}};
    // Parts missing here stay in the middle.
    std::map<std::string, int> pans;  // -1 for the exact middle
};

// Reads song.txt into a Score; each Read_* reads one kind of statement.
class Score_Reader {
public:
    // Stops at the first bad line. The line counter and the last line's name are not reset here,
    // so a reader serves for one source.
    bool Read(std::string_view source, Score* score, std::string* error) {
        score_ = score;
        std::istringstream in{std::string(source)};
        std::string text;
        while (std::getline(in, text)) {
            ++line_;
            const std::vector<std::string> words = Words(text);
            if (words.empty()) continue;
            if (!Statement(words[0], {words.begin() + 1, words.end()})) {
                *error = error_;
                return false;
            }
        }
        if (score->sections.empty()) {
            *error = "no sections";
            return false;
        }
        return true;
    }

private:
    // A comment starts with a word that begins with '#' (G#4 is a note).
    static std::vector<std::string> Words(std::string text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '#' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t')) {
                text.erase(i);
                break;
            }
        std::istringstream words_in(text);
        std::vector<std::string> words;
        // Extraction splits at any white space, so a carriage return at the end of a line drops
        // out too.
        for (std::string w; words_in >> w;) words.push_back(w);
        return words;
    }

    // Returns false so that a caller can report and leave in one statement.
    bool Fail(const std::string& what) {
        error_ = "line " + std::to_string(line_) + ": " + what;
        return false;
    }

    // Picks the reader by the first word. A "level" before the first section changes the mix of
    // the whole song, while a later one belongs to the section above it.
    bool Statement(const std::string& key, const std::vector<std::string>& rest) {
        if (key == "title") return Read_Title(rest);
        if (key == "tempo" || key == "speed" || key == "start_tempo") return Read_Pace(key, rest);
        if (key == "chord") return Read_Chord(rest);
        if (key == "line") return Read_Line(rest);
        if (key == "+") return Read_Continuation(rest);
        if (key == "section") return Read_Section(rest);
        if (key == "order") {
            // Appends, so the order list may run over several statements.
            score_->order.insert(score_->order.end(), rest.begin(), rest.end());
            return true;
        }
        if (key == "pan") return Read_Pan(rest);
        if (key == "level" && score_->sections.empty()) return Read_Level(rest, &score_->levels);
        if (score_->sections.empty()) return Fail("\"" + key + "\" outside a section");
        return Section_Statement(key, rest, &score_->sections.back());
    }

    bool Read_Title(const std::vector<std::string>& rest) {
        std::string title;
        // Words are joined by single blanks, and these count towards the 28 characters.
        for (const auto& w : rest) title += (title.empty() ? "" : " ") + w;
        if (title.size() > 28) return Fail("the title has more than 28 characters");
        score_->title = title;
        return true;
    }

    bool Read_Pace(const std::string& key, const std::vector<std::string>& rest) {
        int v = 0;
        // Anything that is not a lone number becomes 0, which lies outside both ranges, so one
        // test covers bad words and bad values.
        if (rest.size() != 1 || !Parse_Int(rest[0], &v)) v = 0;
        if (key == "speed" ? (v < 1 || v > 31) : (v < 33 || v > 255)) return Fail(key + " out of range");
        (key == "tempo" ? score_->tempo : key == "speed" ? score_->speed : score_->start_tempo) = v;
        return true;
    }

    // "chord Am A2 A3 C4 E4" stores bass 33 and notes 45, 48 and 52.
    bool Read_Chord(const std::vector<std::string>& rest) {
        if (rest.size() < 3) return Fail("a chord reads: chord NAME BASS NOTE ...");
        Chord ch;
        if (!Parse_Note(rest[1], &ch.bass)) return Fail("\"" + rest[1] + "\" is not a note");
        for (std::size_t i = 2; i < rest.size(); ++i) {
            int n = 0;
            if (!Parse_Note(rest[i], &n)) return Fail("\"" + rest[i] + "\" is not a note");
            ch.notes.push_back(n);
        }
        if (ch.notes.size() != 3) return Fail("a chord's voicing has three notes, one per pad channel");
        // Sections keep chord names and look them up when the patterns are written, so a chord
        // defined again further down also changes the sections above it. Lines differ: a part
        // copies their tokens at once.
        score_->chords[rest[0]] = ch;
        return true;
    }

    bool Read_Line(const std::vector<std::string>& rest) {
        if (rest.empty()) return Fail("a line needs a name");
        std::vector<std::string> tokens;
        std::string why;
        if (!Expand({rest.begin() + 1, rest.end()}, &tokens, &why)) return Fail(why);
        score_->lines[rest[0]] = tokens;
        // Remembered so that a "+" statement can add to this line.
        last_line_ = rest[0];
        return true;
    }

    bool Read_Continuation(const std::vector<std::string>& rest) {
        if (last_line_.empty()) return Fail("a continuation with no line above");
        std::string why;
        if (!Expand(rest, &score_->lines[last_line_], &why)) return Fail(why);
        return true;
    }

    bool Read_Section(const std::vector<std::string>& rest) {
        // Without this, a "+" below a section's heading would still extend a line defined before
        // it.
        last_line_.clear();
        Section s;
        s.line = line_;
        if (rest.size() < 2 || !Parse_Int(rest[1], &s.rows)) return Fail("a section reads: section NAME ROWS [pickup]");
        s.name = rest[0];
        s.pickup = rest.size() > 2 && rest[2] == "pickup";
        // Two rows is the least that leaves one row of music after a pickup.
        if (s.rows < 2 || s.rows > 64) return Fail("a section has 2 to 64 rows");
        score_->sections.push_back(s);
        return true;
    }

    bool Read_Level(const std::vector<std::string>& rest, std::map<std::string, int>* levels) {
        int v = -1;
        if (rest.size() != 2 || !Parse_Int(rest[1], &v)) v = -1;
        // The song's levels name the parts that may be set. The pad is not among them, since its
        // volume comes from its own statement.
        if (v < 0 || v > 64 || !score_->levels.count(rest[0])) return Fail("level reads: level PART 0..64");
        (*levels)[rest[0]] = v;
        return true;
    }

    bool Read_Pan(const std::vector<std::string>& rest) {
        int v = -1;
        // Here -1 stands for the exact middle and -2 for an error, so a typed "-1" has to be
        // turned into -2 and refused.
        if (rest.size() == 2 && rest[1] == "centre") v = -1;
        else if (rest.size() != 2 || !Parse_Int(rest[1], &v) || v < 0 || v > 15) v = -2;
        if (v == -2 || !Is_Part(rest[0])) return Fail("pan reads: pan PART 0..15 or pan PART centre");
        score_->pans[rest[0]] = v;
        return true;
    }

    // "pad 30 40" and "fade 64 0": a value that walks across the section.
    bool Read_Walk(const std::vector<std::string>& rest, int* from, int* to, const char* what) {
        // With a single number the end equals the start, and the value stays level across the
        // section.
        bool ok = !rest.empty() && rest.size() <= 2 && Parse_Int(rest[0], from);
        *to = *from;
        if (ok && rest.size() == 2) ok = Parse_Int(rest[1], to);
        if (!ok || *from < 0 || *from > 64 || *to < 0 || *to > 64)
            return Fail(std::string(what) + " reads: " + what + " VOLUME [VOLUME_AT_END], volumes 0..64");
        return true;
    }

    bool Section_Statement(const std::string& key, const std::vector<std::string>& rest, Section* s) {
        if (key == "chords") {
            // Checking the names now means that Chord_At finds every one of them later.
            for (const auto& w : rest)
                if (!score_->chords.count(w)) return Fail("no chord \"" + w + "\" above");
            s->chords = rest;
            return true;
        }
        if (key == "pad") return Read_Walk(rest, &s->pad_from, &s->pad_to, "pad");
        if (key == "fade") return Read_Walk(rest, &s->fade_from, &s->fade_to, "fade");
        if (key == "level") return Read_Level(rest, &s->levels);
        if (Is_Part(key) && key != "pad") return Read_Part(key, rest, s);
        return Fail("unknown statement \"" + key + "\"");
    }

    // Words are tokens, names of lines above, or a transposition (+N or -N)
    // for the notes of the whole part.
    bool Read_Part(const std::string& key, const std::vector<std::string>& rest, Section* s) {
        Part p;
        for (const std::string& w : rest) {
            // The names of lines are tried first, so a line whose name could also be read as
            // tokens wins over them.
            if (score_->lines.count(w)) {
                const auto& line = score_->lines.at(w);
                p.tokens.insert(p.tokens.end(), line.begin(), line.end());
            } else if (w.size() > 1 && (w[0] == '+' || w[0] == '-') &&
                       w.find_first_not_of("0123456789", 1) == std::string::npos) {
                // Applies to the whole part wherever it stands, and the last one given counts. Of
                // the Write_* methods, Write_Lead alone uses it.
                p.transpose = std::stoi(w);
            } else {
                std::string why;
                if (!Expand({w}, &p.tokens, &why)) return Fail(why);
            }
        }
        // Token takes the row modulo the number of tokens, so an empty part would divide by zero.
        if (p.tokens.empty()) return Fail("an empty part");
        s->parts[key] = p;
        return true;
    }

    Score* score_ = nullptr;
    int line_ = 0;
    std::string last_line_;
    std::string error_;
};

// Writes one section's rows into its pattern; each Write_* fills one part's
// channel for row m of the music (row m + 1 of the pattern after a pickup).
class Pattern_Writer {
public:
    // Keeps references, so the score and the section must outlive the writer.
    Pattern_Writer(const Score& score, const Section& section) : score_(score), s_(section) {}

    bool Write(s3m::Pattern* pattern, std::string* error) {
        // Chord_At subtracts 1 from the number of chords, which must therefore not be 0 when
        // harmony is written.
        if (s_.chords.empty() && (s_.parts.count("bass") || s_.parts.count("arp") || s_.pad_from >= 0))
            return Fail("section \"" + s_.name + "\" plays bass, arp or pad without chords", error);
        const int offset = s_.pickup ? 1 : 0;
        // The music's row m lands on pattern row m + offset. With a pickup, pattern row 0 stays
        // empty here and the music has one row less.
        for (int m = 0; m + offset < s_.rows; ++m) {
            auto& row = pattern->rows[static_cast<std::size_t>(m + offset)];
            std::string why;
            if (!Write_Drums(m, row, &why) || !Write_Harmony(m, row, &why) || !Write_Lead(m, row, &why))
                return Fail(why, error);
            Write_Fade(m, row);
        }
        // A pattern has 64 rows, so a shorter section ends with a break to row 0 of the next
        // order. The break sits on the last pad channel, where no other command is written.
        if (s_.rows < 64) {
            s3m::Cell& cell = pattern->rows[static_cast<std::size_t>(s_.rows - 1)][Channels - 1];
            cell.command = s3m::Command('C');
            cell.info = 0;
        }
        return true;
    }

private:
    using Row = std::array<s3m::Cell, s3m::Max_Channels>;

    bool Fail(const std::string& what, std::string* error) const {
        *error = "line " + std::to_string(s_.line) + ": " + what;
        return false;
    }

    // The section's own level wins over the song's.
    int Level(const std::string& part) const {
        auto it = s_.levels.find(part);
        return it == s_.levels.end() ? score_.levels.at(part) : it->second;
    }

    std::string Token(const std::string& part, int m) const {
        auto it = s_.parts.find(part);
        // A part the section does not mention rests throughout.
        if (it == s_.parts.end()) return ".";
        // Sixteen tokens fill 64 rows by playing four times.
        return it->second.tokens[static_cast<std::size_t>(m) % it->second.tokens.size()];
    }

    const Chord& Chord_At(int m) const {
        // One chord lasts 16 rows and the last one holds to the end: with two chords, row 40 asks
        // for the third and gets the second.
        const std::size_t bar = std::min(static_cast<std::size_t>(m / 16), s_.chords.size() - 1);
        return score_.chords.at(s_.chords[bar]);
    }

    // A value that walks from `from` to `to` over the section's rows.
    int Walk(int from, int to, int m) const {
        // The last music row gets the end value exactly. A two-row section with a pickup has just
        // row 0, and the 1 keeps the division below from being by zero.
        const int last = std::max(1, s_.rows - (s_.pickup ? 1 : 0) - 1);
        return static_cast<int>(std::lround(from + (to - from) * double(m) / last));
    }

    // Drums: x a full hit, o a softer one, ^ a cut.
    bool Write_Drums(int m, Row& row, std::string* why) const {
        struct Drum { const char* part; int channel; int instrument; };
        static const Drum drums[] = {{"kick", Kick_Channel, Kick_I}, {"snare", 1, Snare_I}, {"hat", 2, Hat_I}, {"crash", 3, Crash_I}};
        for (const Drum& d : drums) {
            const std::string t = Token(d.part, m);
            s3m::Cell& cell = row[static_cast<std::size_t>(d.channel)];
            const int full = Level(d.part);
            if (t == "x" || t == "o") {
                cell.note = s3m::Note(4, 0);
                cell.instrument = static_cast<std::uint8_t>(d.instrument);
                // A soft hit has 55 percent of the level, so 64 becomes 35.
                cell.volume = static_cast<std::uint8_t>(t == "x" ? full : std::lround(full * 0.55));
            } else if (t == "^") {
                cell.note = s3m::Note_Cut;
            } else if (t != "." && t != "-") {
                *why = std::string("\"") + t + "\" is not a drum hit (x, o, ., -, ^) in " + d.part;
                return false;
            }
        }
        return true;
    }

    bool Write_Harmony(int m, Row& row, std::string* why) const {
        // Write has already refused a section that plays bass, arp or pad without chords.
        if (s_.chords.empty()) return true;
        const Chord& ch = Chord_At(m);
        if (!Write_Bass(ch, Token("bass", m), row[Bass_Channel], why)) return false;
        if (!Write_Arp(ch, Token("arp", m), row[Arp_Channel], why)) return false;
        Write_Pad(ch, m, row);
        return true;
    }

    // Bass: R root, O an octave up, 5 the fifth, 3 the chord's third, 7 the minor seventh.
    bool Write_Bass(const Chord& ch, const std::string& b, s3m::Cell& bass, std::string* why) const {
        // Stays at -1 for a rest or a cut, so that no note is written below.
        int interval = -1;
        if (b == "R") interval = 0;
        else if (b == "O") interval = 12;
        else if (b == "5") interval = 7;
        else if (b == "7") interval = 10;
        else if (b == "3") {
            // The third is minor unless the voicing contains a major one.
            interval = 3;
            for (int n : ch.notes)
                if (((n - ch.bass) % 12 + 12) % 12 == 4) interval = 4;
        } else if (b == "^") {
            bass.note = s3m::Note_Cut;
        } else if (b != "." && b != "-") {
            *why = "\"" + b + "\" is not a bass step (R O 5 3 7 . - ^)";
            return false;
        }
        if (interval >= 0) {
            bass.note = To_S3m_Note(ch.bass + interval);
            bass.instrument = Bass_I;
            bass.volume = static_cast<std::uint8_t>(Level("bass"));
        }
        return true;
    }

    // Arp: 0..2 the voicing's notes an octave up, 3 its lowest two octaves up.
    bool Write_Arp(const Chord& ch, const std::string& a, s3m::Cell& arp, std::string* why) const {
        if (a.size() == 1 && a[0] >= '0' && a[0] <= '3') {
            const int k = a[0] - '0';
            // For the voicing 45, 48, 52 the steps 0 to 3 play 57, 60, 64 and 69.
            arp.note = To_S3m_Note(k < 3 ? ch.notes[static_cast<std::size_t>(k)] + 12 : ch.notes[0] + 24);
            arp.instrument = Arp_I;
            arp.volume = static_cast<std::uint8_t>(Level("arp"));
        } else if (a == "^") {
            arp.note = s3m::Note_Cut;
        } else if (a != "." && a != "-") {
            *why = "\"" + a + "\" is not an arp step (0 1 2 3 . - ^)";
            return false;
        }
        return true;
    }

    // Pad: the voicing at every bar, its volume walking from the section's
    // first value to its last, updated every four rows.
    void Write_Pad(const Chord& ch, int m, Row& row) const {
        // Rows in between are left empty, and the held notes keep their last volume.
        if (s_.pad_from < 0 || m % 4 != 0) return;
        const int v = Walk(s_.pad_from, s_.pad_to, m);
        for (int k = 0; k < 3; ++k) {
            s3m::Cell& pad = row[static_cast<std::size_t>(Pad_Channel + k)];
            // The chord is struck at the bar alone. The other updates carry a volume without a
            // note, so they change the sounding pad and do not start it again.
            if (m % 16 == 0) {
                pad.note = To_S3m_Note(ch.notes[static_cast<std::size_t>(k)]);
                pad.instrument = Pad_I;
            }
            pad.volume = static_cast<std::uint8_t>(v);
        }
    }

    bool Write_Lead(int m, Row& row, std::string* why) const {
        const std::string l = Token("lead", m);
        s3m::Cell& lead = row[Lead_Channel];
        int semis = 0;
        if (Parse_Note(l, &semis)) {
            // A note token can come only from an existing part, as Token gives "." otherwise, so
            // the lookup succeeds.
            semis += s_.parts.at("lead").transpose;
            // Tested after the transposition, which can push a valid note out of octaves 0 to 7.
            if (semis < 0 || semis >= 96) {
                *why = "a lead note out of range";
                return false;
            }
            lead.note = To_S3m_Note(semis);
            lead.instrument = Lead_I;
            lead.volume = static_cast<std::uint8_t>(Level("lead"));
        } else if (l == "^") {
            lead.note = s3m::Note_Cut;
        } else if (l != "." && l != "-") {
            *why = "\"" + l + "\" is not a lead note";
            return false;
        }
        return true;
    }

    // The song's global volume, set on every row: a fade of the whole mix.
    void Write_Fade(int m, Row& row) const {
        // The global volume stays where a fade leaves it, so after a fade to 0 the next section is
        // silent unless it sets its own.
        if (s_.fade_from < 0) return;
        s3m::Cell& cell = row[Fade_Channel];
        cell.command = s3m::Command('V');
        cell.info = static_cast<std::uint8_t>(Walk(s_.fade_from, s_.fade_to, m));
    }

    const Score& score_;
    const Section& s_;
};

// The first pattern in the order list: with a pickup, its row 0 lasts one
// tick at the starting tempo and row 1 sets the song's pace. Row 0 also puts
// the parts that pan "centre" in the exact middle.
bool Start_Song(const Score& score, Composition* c, std::string* error) {
    // The same number serves for section and pattern, because Build_Song adds one pattern per
    // section in the same order.
    const Section& first = score.sections[static_cast<std::size_t>(c->song.orders[0])];
    // The commands go into the pattern itself, so they play again wherever the order list repeats
    // it.
    auto& pattern = c->song.patterns[c->song.orders[0]];
    if (first.pickup) {
        if (score.start_tempo == 0) {
            *error = "a pickup needs a start_tempo";
            return false;
        }
        // A tick lasts 2.5 seconds divided by the tempo, so a start_tempo of 50 makes row 0 last
        // 50 ms.
        c->song.initial_speed = 1;
        c->song.initial_tempo = static_cast<std::uint8_t>(score.start_tempo);
        // Speed and tempo go on two pad channels, whose cells hold notes and volumes but no
        // commands of their own.
        pattern.rows[1][Pad_Channel].command = s3m::Command('A');
        pattern.rows[1][Pad_Channel].info = static_cast<std::uint8_t>(score.speed);
        pattern.rows[1][Pad_Channel + 1].command = s3m::Command('T');
        pattern.rows[1][Pad_Channel + 1].info = static_cast<std::uint8_t>(score.tempo);
    }
    static const std::map<std::string, int> channel{{"kick", Kick_Channel}, {"snare", 1}, {"hat", 2}, {"crash", 3},
                                                    {"bass", Bass_Channel}, {"lead", Lead_Channel}, {"arp", Arp_Channel}};
    for (const auto& [part, pan] : score.pans) {
        // Numbered places are set by Channel_Pans. The pad has no entry in the table, so "pad
        // centre" needs no command either.
        if (pan >= 0 || !channel.count(part)) continue;
        s3m::Cell& cell = pattern.rows[0][static_cast<std::size_t>(channel.at(part))];
        // A cell holds one command. A fade in a first section without a pickup already fills the
        // crash's row 0, so the crash cannot be centred there as well.
        if (cell.command != 0) {
            *error = "no room for the centre pan of \"" + part + "\"";
            return false;
        }
        cell.command = s3m::Command('X');
        cell.info = Centre_Pan;
    }
    return true;
}

// Channel panning: each part's channels from its "pan" statement; the pad's
// three voices spread from its value: the lowest in the middle (it often
// doubles the bass, which plays there), the middle one mirrored and the
// highest on the value. libxmp reads a pan value v as v x 16 of 256, so 8 is the middle
// and v mirrors to 16 - v.
std::vector<std::uint8_t> Channel_Pans(const Score& score) {
    std::vector<std::uint8_t> pans(Channels, 8);  // the middle unless a part says otherwise
    static const std::map<std::string, int> channel{{"kick", Kick_Channel}, {"snare", 1}, {"hat", 2}, {"crash", 3},
                                                    {"bass", Bass_Channel}, {"lead", Lead_Channel}, {"arp", Arp_Channel}};
    for (const auto& [part, pan] : score.pans) {
        const std::uint8_t value = static_cast<std::uint8_t>(pan < 0 ? 8 : pan);
        if (part == "pad") {
            pans[Pad_Channel] = 8;
            // A pad value of 12 puts the middle voice at 4. A value of 0 would mirror to 16,
            // beyond the highest place, and is held at 15.
            pans[Pad_Channel + 1] = static_cast<std::uint8_t>(std::min(15, 16 - value));
            pans[Pad_Channel + 2] = value;
        } else {
            // Read_Pan accepts known parts only, and apart from the pad they are all in the table.
            pans[static_cast<std::size_t>(channel.at(part))] = value;
        }
    }
    return pans;
}

bool Build_Song(const Score& score, Composition* c, std::string* error) {
    c->song.title = score.title;
    c->tempo = score.tempo;
    c->speed = score.speed;
    c->song.channels = Channels;
    c->song.initial_speed = static_cast<std::uint8_t>(score.speed);
    c->song.initial_tempo = static_cast<std::uint8_t>(score.tempo);
    c->song.samples = Make_Instruments();
    c->song.channel_pan = Channel_Pans(score);
    std::map<std::string, int> pattern_of;
    for (const Section& s : score.sections) {
        // The order list refers to sections by name, so a name must stand for one pattern.
        if (pattern_of.count(s.name)) {
            *error = "line " + std::to_string(s.line) + ": two sections named \"" + s.name + "\"";
            return false;
        }
        s3m::Pattern pattern;
        if (!Pattern_Writer(score, s).Write(&pattern, error)) return false;
        // The size before the pattern is added is the index it is about to get.
        pattern_of[s.name] = static_cast<int>(c->song.patterns.size());
        c->song.patterns.push_back(pattern);
        c->sections.push_back({s.name, s.rows});
    }
    if (score.order.empty()) {
        *error = "line 0: no order list";
        return false;
    }
    for (const std::string& name : score.order) {
        auto it = pattern_of.find(name);
        if (it == pattern_of.end()) {
            *error = "the order list names \"" + name + "\", which is no section";
            return false;
        }
        c->song.orders.push_back(static_cast<std::uint8_t>(it->second));
    }
    // Comes last because it needs the first order and the finished pattern, whose free cells it
    // fills.
    return Start_Song(score, c, error);
}

}  // namespace

std::vector<s3m::Sample> Make_Instruments() {
    // The sequence must match the Instrument enum, whose numbers start at 1: the kick is 1 and the
    // pad 8. Swapping two here would swap their sounds in every pattern.
    return {Kick(), Snare(), Hat(), Crash(), Bass(), Lead(), Arp(), Pad()};
}

bool Compose(std::string_view source, Composition* composition, std::string* error) {
    Score score;
    if (!Score_Reader().Read(source, &score, error)) return false;
    // Built in a local object, so the caller's composition stays untouched on failure.
    Composition c;
    if (!Build_Song(score, &c, error)) return false;
    *composition = c;
    return true;
}

}  // namespace zdemo::tools::assets
