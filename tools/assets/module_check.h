// The music played through libxmp as the show plays it (48,000 Hz, 16-bit
// stereo): when each order starts, whether order 19 comes, the loudest
// sample of the mix, and the figures of a listening test that nobody can do
// on speakers here: loudness and balance over the whole song and per order,
// the spectrum's three bands per order, onsets, and how quietly it ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zdemo::tools::assets {

// The sound of one stretch of the song.
struct Loudness {
    double seconds = 0;
    double left_db = -200;    // RMS of the left channel, dB below full scale
    double right_db = -200;
    double low_db = -200;     // RMS below about 200 Hz (both channels)
    double mid_db = -200;     // about 200 Hz to 3 kHz
    double high_db = -200;    // above about 3 kHz
    int onsets = 0;           // 10 ms windows whose level jumps 6 dB above the last 50 ms
    int peak = 0;
};

struct Module_Check {
    bool loaded = false;
    int orders = 0;                      // entries of the order list
    std::vector<double> order_start_s;   // first time each order position sounds; -1 if never
    bool reaches_last = false;           // the position `until` was reached
    double length_s = 0;                 // time played, up to `until`
    int peak = 0;                        // largest magnitude of any output sample
    long full_scale_samples = 0;         // samples at +-32767 or -32768
    Loudness whole;                      // everything up to `until`
    std::vector<Loudness> per_order;     // by order position
    double tail_peak_db = -200;          // loudest sample of the last half second before `until`
    double silent_tail_s = 0;            // time from the last 10 ms that reach -50 dBFS to `until`
};

// Plays until order position `until` starts (or the song loops, or an hour).
Module_Check Check_Module(const std::vector<std::uint8_t>& module, int until = 19);

// dB below full scale (32,768) of a sample magnitude.
double Dbfs(double magnitude);

// How many frames scenes 3 and 4 take for a ship that starts scene 3 at this
// depth and pitch (the script's own arithmetic: speed up by 1 a frame, one
// more while Angle_X is not 0, sway; then turn by 2 to 191 or 192).
struct Ship_Frames {
    int scene3 = 0;
    int scene4 = 0;
};
Ship_Frames Simulate_Ship(std::int16_t pos_z, std::uint8_t angle_x);

}  // namespace zdemo::tools::assets
