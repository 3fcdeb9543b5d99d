// A small show of our own for the real-time runs: "datapath.prf", a data
// file with the four objects the scene script looks for (one small
// triangle each), a palette record, the two pictures and a module.
#pragma once

#include <filesystem>

namespace zdemo::testing {

void Write_Mini_Show(const std::filesystem::path& dir);

}  // namespace zdemo::testing
