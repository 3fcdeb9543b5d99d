// The zdemo program's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
    Scale_Choice scale = Scale_Choice::Sharp;
    int fps = 60;                          // 0: as fast as the host can
    std::optional<std::string> dir;        // --dir
    std::uint32_t memory_bytes = Extender::Default_Pool_Bytes;
    bool no_sound = false;
    std::vector<double> key_seconds;       // --keys, moments of the show in seconds
    std::optional<std::string> capture_dir;
    std::optional<std::string> record_file;
    std::optional<double> length_seconds;  // --length, show time in seconds
    double start_seconds = 0;              // --start, the moment of the show to begin at
    bool loop = false;                     // --loop
    bool help = false;
    bool version = false;
};

// Parses argv. On a bad option or value returns nullopt and sets error to a
// one-line message (without a line end).
std::optional<Options> Parse_Options(int argc, char** argv, std::string* error);

// What an option is, as --help, zdemo(6) and the README tell it (a test
// holds the two documents to these words).
struct Option_Description {
    std::string_view name;      // "--fps"
    std::string_view value;     // what follows it ("N"), empty for a flag
    std::string_view meaning;   // sentences of plain text
    std::string_view fallback;  // what holds without it; empty for --help and --version
};
std::span<const Option_Description> Option_Descriptions();

struct Exit_Status_Description {
    int code;
    std::string_view meaning;
};
std::span<const Exit_Status_Description> Exit_Statuses();

// The text of --help, made from the descriptions.
const std::string& Usage_Text();

// The --keys times as sample frames since start, in the order given.
std::vector<Sample_Time> Key_Sample_Times(const Options& options);

}  // namespace zdemo
