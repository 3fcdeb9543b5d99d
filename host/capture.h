// The capture host: the show on the virtual clock, with every 60 Hz refresh
// written as a PNG and every sample into a WAV file.
//
// DIR/frames/NNNNNN.png  the monitor at refresh k (time k/60 s), six digits
//                        from 000000: 8-bit indexed 320x240, the palette the
//                        DAC scaled to 8 bits; text mode is an all-black frame
//                        with an all-black palette
// DIR/audio.wav          48,000 Hz 16-bit stereo PCM from time 0 to the exit
// DIR/frames.csv         a header line, then one row per refresh: k, time in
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
// Nothing in the files depends on the time or the machine: PNGs carry no
// time chunk and are compressed with fixed settings, so two captures of the
// same files and options are identical byte for byte.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/capture_monitor.h"
#include "host/options.h"
#include "host/virtual_clock.h"

struct png_struct_def;  // libpng's writer, <png.h>

namespace zdemo {

// What runs the show on a machine that has its host, returning the show's
// exit code: the program hands its own in (driver/driver.h's Run_Show), so
// that the hosts build on the machine and the clock alone.
using Show_Entry = int (*)(Pc& pc);

// --capture: runs the show on the capture host with options.fps, memory and
// keys, in the current directory, writing into options.capture_dir (created
// when missing; frame files left there by an earlier capture are removed).
// The console bytes go to standard output as in every run. Returns 0; 2 with
// a one-line error on standard error, before the show starts, when fps is 0
// (the virtual clock only moves when frames are paid for) or the files cannot
// be made; 1 when writing fails during the run (the show is then asked to end).
// With only options.record_file set it is Run_Record (host/record.h).
// `show` runs the show on the machine it is given (the program's Run_Show).
int Run_Capture(const Options& options, Show_Entry show);

// Scripted key times in sample frames from --keys seconds.
std::vector<Sample_Time> Key_Times(const Options& options);

// SIGINT, SIGTERM and SIGHUP ask the show to end while one of these lives
// (a Show_Clock sees it at its next pump); the previous handlers come back
// when it goes. A capture or recording keeps them until its last byte is
// written, so that no signal ends the process with a file half written.
// They nest; the outermost starts the count at 0 and clears it at its end.
class Ending_Signals {
public:
    Ending_Signals();
    ~Ending_Signals();
    Ending_Signals(const Ending_Signals&) = delete;
    Ending_Signals& operator=(const Ending_Signals&) = delete;
    static bool Arrived();
    // The signals that arrived so far.
    static int Count();

private:
    struct sigaction previous_[3];
};

// The virtual clock carrying a whole run: it passes the console on at every
// pump, asks for the end on a signal or a failure of its output, can make
// the card silent, and shows progress. Subclasses take the refreshes and the
// sound.
class Show_Clock : public Virtual_Clock {
public:
    explicit Show_Clock(std::vector<Sample_Time> key_times, std::FILE* console_out = stdout);

    void Pump(Pc& pc) override;
    bool Wait_For_Key(Pc& pc) override;

    // --no-sound: the music is still mixed (its queries move with time), but
    // silence is written.
    void Set_Silent(bool silent) { silent_ = silent; }
    // Progress on standard error, for a terminal.
    void Set_Progress(bool on, const char* what);
    void End_Progress();

    // Writes what the show printed since the last pass to the console stream.
    void Pass_Console(Pc& pc);

    // The output failed: keeps the first message and asks the show to end.
    void Fail(const std::string& message);
    bool Failed() const { return !failure_.empty(); }
    const std::string& Failure() const { return failure_; }

    std::int64_t Refreshes_Written() const { return refreshes_; }

    // The end signals counted when the show had ended: more than these
    // arrived while the files were being finished.
    void Set_Signals_At_Show_End(int count) { signals_at_show_end_ = count; }
    bool Signalled_After_Show() const { return Ending_Signals::Count() > signals_at_show_end_; }

protected:
    struct Refresh_Row {
        std::int64_t k = 0;
        Display_Kind kind = Display_Kind::Text;
        std::uint16_t page = 0;
        std::uint16_t sounding_order = 0;
        std::uint16_t advanced_order = 254;
        std::uint8_t channel_level = 0;
    };
    // Fail, with this message in place of any earlier one.
    void Fail_Instead(const std::string& message) {
        failure_.clear();
        Fail(message);
    }
    virtual void Write_Refresh(Pc& pc, const Refresh_Row& row) = 0;
    virtual void Write_Audio(const std::int16_t* stereo, int frames) = 0;

private:
    void On_Refresh(Pc& pc, std::int64_t k) final;
    void On_Audio(const std::int16_t* stereo, int frames) final;
    void Show_Progress(bool last);

    std::FILE* console_out_;
    bool silent_ = false;
    bool end_asked_ = false;
    std::string failure_;
    std::vector<std::int16_t> silence_;
    std::int64_t refreshes_ = 0;
    int signals_at_show_end_ = 0;
    bool progress_ = false;
    const char* progress_what_ = "";
    bool progress_shown_ = false;
    bool console_line_open_ = false;  // the console's last byte was not a line end
    std::chrono::steady_clock::time_point progress_start_{};
    std::chrono::steady_clock::time_point progress_last_{};
};

// Runs `show` on `clock` with the options' speed and memory: the machine is
// made here and the console passed on to the end; the refresh rows take the
// music's queries from the machine's sound card. Returns the show's exit
// code.
int Run_Show_On(Show_Clock& clock, const Options& options, Show_Entry show);

// One 8-bit indexed PNG of a monitor picture, with fixed compression
// settings and buffers kept from one picture to the next.
class Png_Encoder {
public:
    // The file's bytes, valid until the next call. Empty when libpng failed.
    const std::vector<std::uint8_t>& Encode(const Monitor_Image& image);
    // The bytes of the last picture encoded.
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    static void Append(::png_struct_def* png, unsigned char* data, std::size_t length);
    static void* Allocate(::png_struct_def* png, std::size_t size);
    static void Release(::png_struct_def* png, void* block);
    bool Run_Libpng(const Monitor_Image& image);

    std::vector<std::uint8_t> bytes_;
    std::vector<const std::uint8_t*> rows_;
    // libpng's and zlib's working memory, handed out anew for each picture:
    // the same few hundred KiB every time, without a trip to the allocator
    // (and to the kernel for fresh pages) per picture.
    std::unique_ptr<unsigned char[]> arena_;
    std::size_t arena_used_ = 0;
};

// audio.wav: 48,000 Hz 16-bit stereo PCM. The file is made fresh (never
// through a symlink); its header is rewritten each time a run of samples
// goes to the file, and at the end, so that it always tells the samples on
// disc; a file that could not be finished is removed.
class Wav_Writer {
public:
    Wav_Writer() = default;
    ~Wav_Writer();
    Wav_Writer(const Wav_Writer&) = delete;
    Wav_Writer& operator=(const Wav_Writer&) = delete;

    bool Open(const std::filesystem::path& path, std::string* error);
    // False once a write has failed (Failure() says why).
    bool Write(const std::int16_t* stereo, int frames);
    // The samples written, the header true, the file closed; after a
    // failure the file removed and false with the message.
    bool Finish(std::string* error);
    // The file closed and removed.
    void Abandon();
    bool Is_Open() const { return fd_ >= 0; }
    const std::string& Failure() const { return failure_; }

private:
    static constexpr std::size_t Buffer_Bytes = 1 << 20;
    bool Flush();

    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t frames_ = 0;
    std::uint64_t frames_on_disc_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::string failure_;
};

// Starts a thread running `work`; may throw as std::thread does.
using Thread_Starter = std::function<std::thread(std::function<void()>)>;

class Frame_Writer;  // capture.cpp
class Csv_Writer;    // capture.cpp

class Capture_Host : public Show_Clock {
public:
    Capture_Host(std::filesystem::path dir, std::vector<Sample_Time> key_times, std::FILE* console_out = stdout);
    ~Capture_Host() override;
    Capture_Host(const Capture_Host&) = delete;
    Capture_Host& operator=(const Capture_Host&) = delete;

    // PNGs are encoded and written on this many threads beside the show's
    // (0: on the show's thread). The files are the same either way. Before
    // Open.
    void Set_Workers(int workers) { workers_ = workers; }
    // How the workers are started (tests: one that fails). Before Open.
    void Set_Thread_Starter(Thread_Starter start);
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
    Thread_Starter start_thread_;
    std::unique_ptr<Frame_Writer> frames_;
    Wav_Writer wav_;
    std::unique_ptr<Csv_Writer> csv_;
};

}  // namespace zdemo
