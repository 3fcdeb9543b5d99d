// The zdemo program's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/pc.h"

namespace zdemo {

enum class Display_Choice { Automatic, Window, Fullscreen, Headless };

// How the window's picture fills the largest 4:3 area of the window: the
// largest whole-number enlargement, then smoothed to the area's size
// (sharp); whole multiples only, with black bars (integer); or straight to
// the area's size, pixel by pixel (nearest).
enum class Scale_Choice { Sharp, Integer, Nearest };

struct Options {
    Display_Choice display = Display_Choice::Automatic;
    int fps = 60;                          // 0: as fast as the host can
    std::optional<std::string> dir;        // --dir
    std::uint32_t memory_bytes = Extender::Default_Pool_Bytes;
    bool no_sound = false;
    std::vector<double> key_seconds;       // --keys, seconds since start
    std::optional<std::string> capture_dir;
    std::optional<std::string> record_file;
    std::optional<double> length_seconds;  // --length, show time in seconds
    double start_seconds = 0;              // --start, the moment of the show to begin at
    bool loop = false;                     // --loop
    Scale_Choice scale = Scale_Choice::Sharp;  // --scale
    bool help = false;
    bool version = false;
};

// Parses argv. On a bad option or value returns nullopt and sets error to a
// one-line message (without a line end).
std::optional<Options> Parse_Options(int argc, char** argv, std::string* error);

// The text of --help.
const char* Usage_Text();

// The --keys times as sample frames since start, in the order given.
std::vector<Sample_Time> Key_Sample_Times(const Options& options);

}  // namespace zdemo
