// The music played through libxmp as the show plays it (48,000 Hz, 16-bit
// stereo): when each order starts, whether order 19 comes, and the loudest
// sample of the mix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zdemo::tools::assets {

struct Module_Check {
    bool loaded = false;
    int orders = 0;                      // entries of the order list
    std::vector<double> order_start_s;   // first time each order position sounds; -1 if never
    bool reaches_last = false;           // the position `until` was reached
    double length_s = 0;                 // time played, up to `until`
    int peak = 0;                        // largest magnitude of any output sample
    long full_scale_samples = 0;         // samples at +-32767 or -32768
};

// Plays until order position `until` starts (or the song loops, or an hour).
Module_Check Check_Module(const std::vector<std::uint8_t>& module, int until = 19);

// How many frames scenes 3 and 4 take for a ship that starts scene 3 at this
// depth and pitch (the script's own arithmetic: speed up by 1 a frame, one
// more while Angle_X is not 0, sway; then turn by 2 to 191 or 192).
struct Ship_Frames {
    int scene3 = 0;
    int scene4 = 0;
};
Ship_Frames Simulate_Ship(std::int16_t pos_z, std::uint8_t angle_x);

}  // namespace zdemo::tools::assets
