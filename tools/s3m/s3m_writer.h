// Writes Scream Tracker 3 modules from patterns, orders and 8-bit samples in
// memory. The tests compose their modules with it and the asset builder the
// show's music.
//
// The file is laid out as Scream Tracker 3.20 saves a module made for a Sound
// Blaster, so that other players take it for one: type 16, version 0x1320,
// unsigned samples, the order list at 0x60 padded with 255 to an even count,
// ultra-click removal 16, the default panning table (flag 252), "Int:Gp" 1 in
// every sample header, packed patterns, and every block at a 16-byte
// paragraph named by its parapointer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zdemo::tools::s3m {

constexpr std::uint8_t No_Note = 255;
constexpr std::uint8_t Note_Cut = 254;       // ^^ in a tracker
constexpr std::uint8_t No_Volume = 255;
constexpr int Rows_Per_Pattern = 64;
constexpr int Max_Channels = 32;

// Scream Tracker's own limits.
constexpr std::size_t Max_Orders = 256;
constexpr std::size_t Max_Samples = 99;
constexpr std::size_t Max_Patterns = 100;
constexpr std::uint8_t Max_Volume = 64;

// Order list markers.
constexpr std::uint8_t Order_Marker = 254;  // "++": skipped by players
constexpr std::uint8_t Order_End = 255;     // "--": end of the song

// A note is octave * 16 + semitone (C-4 is 0x40).
constexpr std::uint8_t Note(int octave, int semitone) { return static_cast<std::uint8_t>(octave * 16 + semitone); }
// Effect letters: A is 1, B 2, ... Z 26.
constexpr std::uint8_t Command(char letter) { return static_cast<std::uint8_t>(letter - 'A' + 1); }

struct Cell {
    std::uint8_t note = No_Note;
    std::uint8_t instrument = 0;  // 1-based; 0 for none
    std::uint8_t volume = No_Volume;  // 0..64
    std::uint8_t command = 0;     // 0 for none
    std::uint8_t info = 0;
};

struct Pattern {
    std::array<std::array<Cell, Max_Channels>, Rows_Per_Pattern> rows{};
};

struct Sample {
    std::string name;
    std::vector<std::uint8_t> data;  // unsigned 8-bit, mono
    bool loop = false;
    std::uint32_t loop_start = 0;
    std::uint32_t loop_end = 0;
    std::uint8_t volume = 64;
    std::uint32_t c2spd = 8363;      // playback rate of C-4
};

struct Song {
    std::string title;               // up to 28 bytes
    int channels = 4;                // channels in use, 1..32
    std::uint8_t initial_speed = 6;
    std::uint8_t initial_tempo = 125;
    std::uint8_t global_volume = 64;
    std::uint8_t master_volume = 0xB0;  // stereo, mixing volume 48
    std::vector<std::uint8_t> orders;   // pattern numbers, 254 marker, 255 end
    std::vector<Sample> samples;
    std::vector<Pattern> patterns;
    // Panning of each channel in use, 0 (left) to 15 (right). Channels not
    // given here sit where Scream Tracker puts them: odd channels left (3),
    // even channels right (12), counting from 1.
    std::vector<std::uint8_t> channel_pan;
};

// The module's bytes. Throws std::invalid_argument for a song that does not
// fit the format or Scream Tracker's limits: 1 to 32 channels, a title of at
// most 28 bytes, at most 256 orders (after padding), 99 samples and 100
// patterns, volumes up to 64, notes of octaves 0 to 7 with semitones 0 to 11
// (or No_Note and Note_Cut), instruments that name a sample, loops inside
// their sample, panning up to 15, and patterns that fit the first megabyte
// of the file (parapointers are 16-bit paragraph numbers).
std::vector<std::uint8_t> Write_S3m(const Song& song);

}  // namespace zdemo::tools::s3m
