// The WAV writer of captures and recordings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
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

}  // namespace zdemo
