// Writes small modules in four tracker formats from one description of a
// song: ProTracker (MOD, "M.K." or "NCHN"), MultiTracker (MTM), FastTracker 2
// (XM) and Impulse Tracker (IT, sample mode). They give the module player
// songs in the formats it takes besides Scream Tracker 3's.
//
// A song is patterns of cells over channels, an order list, and 8-bit
// signed samples. Effects are given in ProTracker's numbering (0 to 0xF,
// 0xE with its sub-command in the parameter's high nibble), which MOD, MTM
// and XM share; the IT writer translates those it has letters for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zdemo::tools::modules {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t No_Note = 0;
constexpr int No_Volume = -1;
constexpr int Rows_Per_Pattern = 64;

// A note is 1 + 12 * octave + semitone, octave 0 to 7 (C-0 is 1, B-7 96),
// written as each format names its notes: the same note need not sound at
// the same pitch in every format.
constexpr std::uint8_t Note(int octave, int semitone) { return static_cast<std::uint8_t>(1 + 12 * octave + semitone); }

// ProTracker's effect numbers used by the writers and their tests.
namespace effect {
constexpr std::uint8_t Arpeggio = 0x0;
constexpr std::uint8_t Porta_Up = 0x1;
constexpr std::uint8_t Porta_Down = 0x2;
constexpr std::uint8_t Tone_Porta = 0x3;
constexpr std::uint8_t Vibrato = 0x4;
constexpr std::uint8_t Volume_Slide = 0xA;
constexpr std::uint8_t Jump = 0xB;
constexpr std::uint8_t Set_Volume = 0xC;
constexpr std::uint8_t Break = 0xD;  // parameter: the row, in decimal digits (0x10 is row 10)
constexpr std::uint8_t Extended = 0xE;
constexpr std::uint8_t Speed = 0xF;  // below 0x20 ticks per row, else beats per minute
}  // namespace effect

struct Cell {
    std::uint8_t note = No_Note;
    std::uint8_t instrument = 0;  // 1-based; 0 for none
    int volume = No_Volume;       // 0 to 64; MOD and MTM write it as effect C when there is no other
    std::uint8_t effect = 0;
    std::uint8_t param = 0;
    bool Empty() const { return note == No_Note && instrument == 0 && volume == No_Volume && effect == 0 && param == 0; }
};

struct Pattern {
    int rows = Rows_Per_Pattern;  // XM and IT keep any count from 1 to 256; MOD and MTM need 64
    std::vector<Cell> cells;      // rows * channels, row after row; missing cells are empty
    const Cell& At(int row, int channel, int channels) const;
};

struct Sample {
    std::string name;
    std::vector<std::int8_t> data;
    std::uint32_t loop_start = 0;
    std::uint32_t loop_length = 0;  // 0 for no loop
    std::uint8_t volume = 64;
};

struct Song {
    std::string title;
    int channels = 4;
    // MOD and MTM keep no speed or tempo of their own (they start at 6 and
    // 125): a song for them sets its own with effect F.
    std::uint8_t speed = 6;    // ticks per row
    std::uint8_t tempo = 125;  // beats per minute
    std::vector<std::uint8_t> orders;
    std::vector<Pattern> patterns;
    std::vector<Sample> samples;
};

// Each throws std::invalid_argument for a song the format cannot hold:
// MOD 1 to 32 channels (4 as "M.K."), 31 samples of at most 128 KiB, 128
// orders, patterns of 64 rows, notes from C-1 to B-3 (ProTracker's periods);
// MTM 32 channels, 63 samples, 128 orders, 64-row patterns, 32 tracks a
// pattern; XM 32 channels, 128 samples, 256 orders; IT 64 channels, 99
// samples, 255 orders. Every format: orders that name a pattern, notes up
// to B-7, instruments that name a sample, loops inside their sample.
Bytes Write_Mod(const Song& song);
Bytes Write_Mtm(const Song& song);
Bytes Write_Xm(const Song& song);
Bytes Write_It(const Song& song);

}  // namespace zdemo::tools::modules
