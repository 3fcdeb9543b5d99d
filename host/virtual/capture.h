// The capture host: the show on the virtual clock, with every 60 Hz refresh
// written as a PNG and every sample into a WAV file.
//
// DIR/frames/NNNNNN.png  the monitor at each refresh, six digits from 000000
//                        for the first refresh written: 8-bit indexed
//                        320x240, the palette the DAC scaled to 8 bits; text
//                        mode is an all-black frame with an all-black palette
// DIR/audio.wav          48,000 Hz 16-bit stereo PCM from the start to the exit
// DIR/frames.csv         a header line, then one row per refresh: k (the
//                        show's refresh index, time k/60 s), time in
//                        seconds (six decimals), display mode (text, chained
//                        or planar), shown page (CRTC start address),
//                        Sounding_Order, Advanced_Order, Channel_Level
//
// The run ends at the time T at which the show exits (the closing line is
// printed and nothing more can be seen). The files hold the refreshes at
// times before T, k/60 < T, and exactly T * 48,000 samples: frame k stands
// for the sixtieth of a second that begins at k/60, so the last frame is the
// last picture the show put up (the splash, held through the ending's wait),
// and a refresh at T itself, which would show the text mode after the exit,
// is not written. A show that exits at time 0 leaves no frames, an empty
// WAV and the CSV header.
//
// With --start S the show still runs from time 0, as fast as it goes, but
// nothing is written before S: the first frame file, 000000.png, is the
// first refresh at or after S (its row tells its k and the show's time),
// and audio.wav begins with the sample at S. The files are those of a whole
// capture with the frames before S taken away and renumbered from 000000,
// and the samples before S cut off. A show that ends before S leaves no
// frames, an empty WAV and the CSV header.
//
// Nothing in the files depends on the time or the machine: PNGs carry no
// time chunk and are compressed with fixed settings, so two captures of the
// same files and options are identical byte for byte.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pc/scanout.h"
#include "host/virtual/fresh_file.h"
#include "host/run/options.h"
#include "host/virtual/png_encoder.h"
#include "host/virtual/show_clock.h"
#include "host/virtual/wav_writer.h"

namespace zdemo {

// --capture: runs the show on the capture host with options.fps, memory and
// keys, in the current directory, writing into options.capture_dir (created
// when missing; frame files left there by an earlier capture are removed).
// The console bytes go to standard output as in every run. Returns 0; 2 with
// a one-line error on standard error, before the show starts, when fps is 0
// (the virtual clock only moves when frames are paid for) or the files cannot
// be made; 1 when writing fails during the run (the show is then asked to end).
// With only options.record_file set it is Run_Record (host/virtual/record.h).
// `show` runs the show on the machine it is given (the program's Run_Show).
// A capture directory is written by one run at a time: the first holds an
// flock on this file in it while it runs, and a second run is refused
// (exit 2).
int Run_Capture(const Options& options, Show_Entry show);
inline constexpr const char* Capture_Lock_Name = ".zdemo-capture.lock";

// The settings every frame's PNG is compressed with.
Png_Settings Capture_Png_Settings();

// One frame's picture as the encoder takes it.
Indexed_Picture Png_Picture_Of(const Monitor_Image& image);

class Frame_Writer;  // capture.cpp
class Csv_Writer;    // capture.cpp

class Capture_Host : public Show_Clock {
public:
    Capture_Host(std::filesystem::path dir, std::vector<Sample_Time> key_times, std::FILE* console_out = stdout);
    ~Capture_Host() override;
    Capture_Host(const Capture_Host&) = delete;
    Capture_Host& operator=(const Capture_Host&) = delete;

    // PNGs are encoded and written on this many threads beside the show's,
    // and audio.wav on one more (0: all on the show's thread). The files
    // are the same either way. Before Open.
    void Set_Workers(int workers) { workers_ = workers; }
    // Makes DIR and DIR/frames, removes frame files of an earlier capture,
    // and starts audio.wav and frames.csv. False with a message on failure.
    bool Open(std::string* error);
    // After the show: every frame written, the WAV's sizes written and every
    // file closed. False with the message of the first failure of the run.
    bool Finish(std::string* error);

protected:
    void Write_Refresh(Pc& pc, const Refresh_Row& row) override;
    void Write_Audio(const std::int16_t* stereo, int frames) override;

private:
    std::filesystem::path dir_;
    int workers_ = 0;
    std::unique_ptr<Frame_Writer> frames_;
    Wav_Writer wav_;
    std::unique_ptr<Csv_Writer> csv_;
    void Release_Lock();
    std::filesystem::path lock_path_;
    int lock_fd_ = -1;  // the directory's lock, held for the run
};

}  // namespace zdemo
