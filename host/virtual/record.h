// The record host: the show on the virtual clock, handed to ffmpeg as it
// runs. Each refresh goes down a pipe as a 960x720 rgb24 picture (the
// monitor picture scaled by 3, nearest neighbour) at 60 frames per second;
// ffmpeg encodes them into a temporary file of the same format as the
// recording, chosen by the file's extension (H.264 in .mp4), as RGB without
// loss, so that every frame decodes to the capture's colours. The sound goes
// into a temporary WAV file meanwhile, and when the show has ended a second
// ffmpeg puts the two together, copying the video and encoding the sound
// with the format's default (AAC in .mp4).
//
// Two passes rather than sound and pictures down two pipes at once: ffmpeg
// reads its inputs in an order of its own (it probes each before it starts),
// and the sound for a moment only exists once the pictures before it have
// been taken, so two pipes can wait on each other for ever.
//
// The refreshes are those of a capture (host/virtual/capture.h) but for the
// one at the --length moment, which lies after the clip; the sound is the
// capture's from the first refresh on (a capture's starts at --start) up to
// that moment. The shorter of the two is made as long as the other, so that
// both begin at one refresh and end at another.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/virtual/capture.h"

namespace zdemo {

// --record: runs the show on the record host with options.fps, memory and
// keys, in the current directory, into options.record_file. Returns 0; 2
// with a one-line error on standard error, before the show starts, when
// ffmpeg is not on the PATH or cannot be started, the file name has no
// extension to name the format, or fps is 0; 1 when ffmpeg fails during the
// run or at its end (the show is then asked to end).
int Run_Record(const Options& options, Show_Entry show);

// Whether ffmpeg can make a recording with sound in the format that FILE's
// extension names: a tiny picture and sound through it, before the show.
// False with a one-line message.
bool Check_Ffmpeg_Format(const std::string& ffmpeg, const std::string& file, std::string* error);

// The executable `name` in a directory of the PATH, or empty.
std::string Find_On_Path(const char* name);

constexpr int Record_Scale = 3;
constexpr int Record_Width = Monitor_Width * Record_Scale;
constexpr int Record_Height = Monitor_Height * Record_Scale;

// ffmpeg's arguments (program name first): encoding the 320x240 pictures
// from its standard input into `video`, scaled by 3 to 960x720 with nearest
// neighbour; then putting `video` and `wav` into `file`.
std::vector<std::string> Ffmpeg_Encode_Arguments(const std::string& ffmpeg, const std::string& video);
std::vector<std::string> Ffmpeg_Mux_Arguments(const std::string& ffmpeg, const std::string& video,
                                              const std::string& wav, const std::string& file);

// A monitor picture as 320x240 rgb24: each index through the palette.
void Picture_To_Rgb(const Monitor_Image& image, std::vector<std::uint8_t>* rgb);

class Record_Host : public Show_Clock {
public:
    Record_Host(std::string file, std::vector<Sample_Time> key_times, std::FILE* console_out = stdout);
    ~Record_Host() override;
    Record_Host(const Record_Host&) = delete;
    Record_Host& operator=(const Record_Host&) = delete;

    // Makes the temporary directory and starts the first ffmpeg (the
    // program at `ffmpeg`) in a process group of its own, so that Ctrl+C
    // reaches only zdemo, which ends the show and lets ffmpeg finish the
    // file. False with a message when it cannot.
    bool Open(const std::string& ffmpeg, std::string* error);
    // After the show: the pictures end, the sound is put in, the temporary
    // files go. False with a message when ffmpeg failed.
    bool Finish(std::string* error);

protected:
    void Write_Refresh(Pc& pc, const Refresh_Row& row) override;
    void Write_Audio(const std::int16_t* stereo, int frames) override;
    // Nothing to record is the recording's own failure line.
    bool Tells_Start_Past_End() const override { return true; }

private:
    // One picture down the pipe; false (and failed) when ffmpeg no longer takes it.
    bool Send_Picture();
    // Pads the shorter of the pictures and the sound to the other's length,
    // in whole refreshes.
    void Even_The_Lengths();
    void Close_Pipe();
    void Remove_Temporary();
    // Awaits ffmpeg, stopping it (and saying so in `stopped`) when an end
    // signal comes after the show.
    std::string Await_Child(pid_t pid, bool* stopped);

    std::string file_;
    std::string ffmpeg_;
    std::filesystem::path temp_dir_;
    std::filesystem::path temp_video_;
    std::string temp_file_;  // the recording beside the file until it is whole
    Wav_Writer wav_;
    pid_t child_ = -1;
    int video_fd_ = -1;
    bool sigpipe_saved_ = false;
    struct sigaction previous_sigpipe_ {};
    std::vector<std::uint8_t> picture_;
    Monitor_Image image_;
    Monitor_Image last_image_;
    bool have_last_ = false;
    // A picture write given up after an end request: ffmpeg took nothing.
    bool pictures_abandoned_ = false;
    std::int64_t pictures_sent_ = 0;
    Sample_Time samples_seen_ = 0;     // the sound handed in, from --start on
    Sample_Time samples_written_ = 0;  // the sound of the recording
};

}  // namespace zdemo
