/*
 * Plays a module through libxmp into memory and boils the mixed samples down to levels, band
 * energies, onsets and timings. A stereo sample feeds two Meters, one for the whole song and one
 * for the order now sounding, while a single Bands filter and a single Onsets detector run on
 * across order changes so that their history is not cut. The sums become decibels in Finish once
 * playing is over. The ship simulation at the end is separate and shares no state with the music.
 */
#include "tools/assets/module_check.h"

#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pc/wrap.h"

namespace zdemo::tools::assets {

namespace {

constexpr int Rate = 48000;
constexpr int Window = Rate / 100;  // 10 ms, the onset detector's step
constexpr double Pi = 3.14159265358979323846;

double Db_Of_Mean_Square(double sum, double count) {
    // Ten times the logarithm, because the input is already squared: a steady 16384 gives a ratio
    // of 0.25, or about -6 dB. Silence or an empty stretch gives -200 instead of the logarithm of
    // zero.
    return count > 0 && sum > 0 ? std::max(-200.0, 10 * std::log10(sum / count / (32768.0 * 32768.0))) : -200;
}

// Sums for one stretch of the song; Finish turns them into its figures.
struct Meter {
    double left = 0, right = 0, low = 0, mid = 0, high = 0;
    long frames = 0;
    int peak = 0;
    int onsets = 0;

    Loudness Finish() const {
        Loudness l;
        l.seconds = double(frames) / Rate;
        l.left_db = Db_Of_Mean_Square(left, double(frames));
        l.right_db = Db_Of_Mean_Square(right, double(frames));
        l.low_db = Db_Of_Mean_Square(low, double(frames));
        l.mid_db = Db_Of_Mean_Square(mid, double(frames));
        l.high_db = Db_Of_Mean_Square(high, double(frames));
        l.onsets = onsets;
        l.peak = peak;
        return l;
    }
};

// Splits the mono sum into three bands with two one-pole low-passes.
struct Bands {
    double lp_low = 0, lp_mid = 0;
    // The share of the gap that the filter closes per sample, about 0.026 for 200 Hz and 0.325 for
    // 3000 Hz.
    double a_low = 1 - std::exp(-2 * Pi * 200.0 / Rate);
    double a_mid = 1 - std::exp(-2 * Pi * 3000.0 / Rate);
    void Add(double mono, Meter* m) {
        lp_low += a_low * (mono - lp_low);
        lp_mid += a_mid * (mono - lp_mid);
        m->low += lp_low * lp_low;
        m->mid += (lp_mid - lp_low) * (lp_mid - lp_low);
        m->high += (mono - lp_mid) * (mono - lp_mid);
    }
};

// A rise of the 10 ms energy twice (3 dB) above the mean of the five
// windows before it, above a floor of -50 dBFS, is an onset; at most one
// every 50 ms.
struct Onsets {
    double energy = 0;
    int in_window = 0;
    double history[5] = {0, 0, 0, 0, 0};
    // Starts at 5 so that a sound in the very first window can already count.
    int since_onset = 5;
    std::vector<int> window_peaks;
    int window_peak = 0;

    bool Add(double mono, int magnitude) {
        energy += mono * mono;
        window_peak = std::max(window_peak, magnitude);
        if (++in_window < Window) return false;
        const double mean = (history[0] + history[1] + history[2] + history[3] + history[4]) / 5;
        // -50 dBFS is a magnitude of about 103.6; squared and taken 480 times, the floor is about
        // 5.2 million.
        const double floor = Window * std::pow(32768.0 * std::pow(10.0, -50 / 20.0), 2);
        // The history does not yet hold this window, so a hit is not measured against itself.
        // After an onset the counter reads 0 to 4 in the next five windows, and the sixth can fire
        // again.
        const bool onset = energy > 2 * mean && energy > floor && since_onset >= 5;
        std::rotate(history, history + 1, history + 5);
        history[4] = energy;
        since_onset = onset ? 0 : since_onset + 1;
        window_peaks.push_back(window_peak);
        energy = 0;
        in_window = 0;
        window_peak = 0;
        return onset;
    }
};

}  // namespace

double Dbfs(double magnitude) { return magnitude > 0 ? 20 * std::log10(magnitude / 32768.0) : -200; }

Module_Check Check_Module(const std::vector<std::uint8_t>& module, int until) {
    Module_Check r;
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, module.data(), static_cast<long>(module.size())) != 0) {
        xmp_free_context(ctx);
        return r;
    }
    r.loaded = true;
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    r.orders = info.mod->len;
    r.order_start_s.assign(static_cast<std::size_t>(r.orders), -1.0);
    std::vector<Meter> orders(static_cast<std::size_t>(r.orders));
    Meter whole;
    Bands bands;
    Onsets onsets;
    if (xmp_start_player(ctx, Rate, 0) == 0) {
        long frames = 0;
        xmp_frame_info fi;
        while (frames < long{Rate} * 3600 && xmp_play_frame(ctx) == 0) {
            xmp_get_frame_info(ctx, &fi);
            // A looped song is stopped before its repeated frame is counted.
            if (fi.loop_count > 0) break;
            if (fi.pos >= 0 && fi.pos < r.orders && r.order_start_s[static_cast<std::size_t>(fi.pos)] < 0)
                r.order_start_s[static_cast<std::size_t>(fi.pos)] = double(frames) / Rate;
            // Tested after the start time is noted but before the samples are read, so the figures
            // end just where `until` begins.
            if (fi.pos == until) {
                r.reaches_last = true;
                break;
            }
            Meter* order = fi.pos >= 0 && fi.pos < r.orders ? &orders[static_cast<std::size_t>(fi.pos)] : nullptr;
            const auto* samples = static_cast<const std::int16_t*>(fi.buffer);
            // Format 0 is interleaved signed 16-bit stereo, four bytes to a pair of samples.
            const int count = fi.buffer_size / 4;
            for (int i = 0; i < count; ++i) {
                const int left = samples[2 * i], right = samples[2 * i + 1];
                const int magnitude = std::max(std::abs(left), std::abs(right));
                r.peak = std::max(r.peak, magnitude);
                // Counts the channels separately, so one moment can add two.
                r.full_scale_samples += (std::abs(left) >= 32767) + (std::abs(right) >= 32767);
                const double mono = (left + right) / 2.0;
                for (Meter* m : {&whole, order}) {
                    if (!m) continue;
                    m->left += double(left) * left;
                    m->right += double(right) * right;
                    m->peak = std::max(m->peak, magnitude);
                    ++m->frames;
                }
                // The filter must advance once per sample. Its result goes into a scratch meter
                // and is then added to both targets, for a second call to Add would move the
                // filter twice.
                Meter band_sums;
                bands.Add(mono, &band_sums);
                for (Meter* m : {&whole, order}) {
                    if (!m) continue;
                    m->low += band_sums.low;
                    m->mid += band_sums.mid;
                    m->high += band_sums.high;
                }
                if (onsets.Add(mono, magnitude)) {
                    ++whole.onsets;
                    if (order) ++order->onsets;
                }
            }
            frames += count;
        }
        r.length_s = double(frames) / Rate;
        xmp_end_player(ctx);
    }
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    r.whole = whole.Finish();
    for (const Meter& m : orders) r.per_order.push_back(m.Finish());
    // Fifty windows of 10 ms are the last half second; a window not yet full at the end is left
    // out.
    const std::size_t tail = std::min<std::size_t>(onsets.window_peaks.size(), 50);
    int tail_peak = 0;
    for (std::size_t i = onsets.window_peaks.size() - tail; i < onsets.window_peaks.size(); ++i)
        tail_peak = std::max(tail_peak, onsets.window_peaks[i]);
    r.tail_peak_db = Dbfs(tail_peak);
    std::size_t heard = onsets.window_peaks.size();
    while (heard > 0 && Dbfs(onsets.window_peaks[heard - 1]) < -50) --heard;
    r.silent_tail_s = double(onsets.window_peaks.size() - heard) / 100.0;
    return r;
}

// From depth 0 and pitch 0 the depth after n frames is n(n-1)/2: 5995 after 110 and 6105 after
// 111, so scene 3 takes 111 frames. The heading is then 65, and scene 4 needs 63 steps of 2 to
// reach 191.
Ship_Frames Simulate_Ship(std::int16_t pos_z, std::uint8_t angle_x) {
    Ship_Frames f;
    std::int16_t speed = 0, z = pos_z;
    std::int32_t sway = 0;
    std::uint8_t heading = 64;
    do {
        if (angle_x != 0) {
            angle_x = Add8u(angle_x, 2);
            speed = Add16(speed, 1);
        }
        z = Add16(z, speed);
        speed = Add16(speed, 1);
        // The heading climbs for six frames to 70, then swings five down and five up between 65
        // and 70, since the reset to 0 is followed by the increment below.
        if (sway <= 5) {
            heading = Add8u(heading, 1);
        } else {
            if (sway >= 10) sway = 0;
            heading = Add8u(heading, -1);
        }
        ++sway;
        ++f.scene3;
    } while (z <= 6000 && f.scene3 < 100000);
    // Steps of 2 keep the heading's parity, so an odd one stops at 191 and an even one at 192.
    do {
        heading = Add8u(heading, 2);
        ++f.scene4;
    } while (heading != 191 && heading != 192 && f.scene4 < 1000);
    return f;
}

}  // namespace zdemo::tools::assets
