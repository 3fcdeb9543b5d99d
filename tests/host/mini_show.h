// A small show of our own for the real-time runs: "datapath.prf", a data
// file with the four objects the scene script looks for (one small
// triangle each), a palette record, the two pictures and a module.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/program.h"

namespace zdemo::testing {

void Write_Mini_Show(const std::filesystem::path& dir);

// A demo directory holding the small show, made once for the test program
// and removed at its end.
const std::string& Mini_Show_Dir();

// The small show with a short song (21 orders of one row at speed 3), so
// that the whole show, to its natural end, lasts a few seconds; made once
// for the test program.
const std::string& Short_Show_Dir();

// An unattended run of the small show whose extended memory holds the
// module but not the first area, so the start-up shows "I refuse to work
// just because." and waits for a key: a run that waits, whatever else the
// show does.
Program_Options Waiting_For_A_Key(std::vector<std::string> args);
inline constexpr std::string_view Refusal = "I refuse to work just because.";

}  // namespace zdemo::testing
