// Every refresh of a whole show on the virtual clock, as one line of text
// each: the script's state, the frame of that state on the screen, the
// display mode, and hashes of the picture and of the DAC palette. A show's
// lines are kept in a checked-in file; the tests compare every refresh with
// it and name the first that differs. scripts/update-goldens writes the files
// anew when the show changes on purpose.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/demo.h"

namespace zdemo::testing {

struct Refresh_Line {
    std::int64_t refresh = 0;
    std::string state;          // the script's state at the refresh
    std::int64_t frame = -1;    // which frame of that state is shown, from 0; -1 before its first
    std::string mode;           // "text", "chained-200" or "planar-240" (the rows the CRTC shows)
    std::uint64_t pixels = 0;   // the picture's palette indices, or the text screen's characters
    std::uint64_t palette = 0;  // the 256 DAC entries

    bool operator==(const Refresh_Line&) const = default;
};

std::string Format(const Refresh_Line& line);
// False when the text is not a line of the format.
bool Parse(const std::string& text, Refresh_Line* line);

// Runs the show whose files are in dir (copied to a scratch directory of its
// own) to its end, with no key, and returns every refresh.
std::vector<Refresh_Line> Run_Show(const std::filesystem::path& dir);

// Compares a run with the golden file of that name in tests/golden, or
// rewrites the file when ZDEMO_UPDATE_GOLDENS is set. Reports through
// GoogleTest.
void Compare_With_Golden(const std::vector<Refresh_Line>& run, const std::string& file_name);

}  // namespace zdemo::testing
