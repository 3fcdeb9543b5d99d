// The WAV writer of captures and recordings.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zdemo {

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
    // After Open: each megabyte of samples goes to the file on a thread of
    // the writer's own, so that the caller's thread does not wait while the
    // kernel takes it; the data and the header go in the same order as
    // without it, and a failure there is reported by a later Write (as
    // soon as the thread has seen it, at the latest by the Write that
    // hands the next megabyte over) or by Finish. Where no thread can be
    // had the writes stay on the caller's.
    void Write_Behind();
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
    // The buffer's samples and then the header telling `frames`; the
    // failure's message, or empty.
    std::string Put(const std::vector<std::uint8_t>& bytes, std::uint64_t frames);
    // The writing thread: each handed buffer to the file, in turn.
    void Write_Handed();
    // The writing thread's work done and the thread gone; its failure, if
    // any, the writer's.
    void Stop_Writing();
    // The thread's failure as a message, under lock_ or once it has gone.
    std::string Handed_Failure() const;

    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t frames_ = 0;
    std::uint64_t frames_on_disc_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::string failure_;

    // Write_Behind's thread and what is handed to it.
    std::thread writer_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::uint8_t> handed_;      // the samples the thread is to write
    std::uint64_t handed_frames_ = 0;      // the frames on disc once they are
    bool busy_ = false;                    // handed_ not yet on disc
    bool stopping_ = false;
    std::string handed_failure_;
    bool handed_threw_ = false;             // the thread's failure had no message
    std::atomic<bool> handed_failed_{false};
};

}  // namespace zdemo
