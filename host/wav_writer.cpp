/*
 * Gathers samples in memory and appends them to the file about a mebibyte at a time, rewriting the
 * header after each append. Write fills the buffer and calls Flush when it is full; Finish flushes
 * the rest and closes the file. The first failure is kept in failure_, and from then on Write and
 * Flush refuse to do more.
 */
#include "host/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "host/fresh_file.h"
#include "pc/pc.h"

namespace zdemo {

namespace {

constexpr std::size_t Wav_Header_Bytes = 44;
constexpr int Wav_Channels = 2;
constexpr int Wav_Bytes_Per_Frame = 4;

void Put_Le32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void Put_Le16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

std::array<std::uint8_t, Wav_Header_Bytes> Wav_Header(std::uint64_t frames) {
    // The sizes are 32-bit; a run longer than they can count (over six
    // hours) keeps its samples and reports the largest size.
    const std::uint64_t data = frames * Wav_Bytes_Per_Frame;
    // Capped 36 below the 32-bit limit because the RIFF size adds 36 and must not wrap. One
    // second, 48,000 frames, gives 192,000 here and 192,036 there.
    const std::uint32_t data32 = data > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<std::uint32_t>(data);
    std::array<std::uint8_t, Wav_Header_Bytes> h{};
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size leaves out its own tag and size field: 44 header bytes less 8.
    Put_Le32(h.data() + 4, 36 + data32);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    Put_Le32(h.data() + 16, 16);
    Put_Le16(h.data() + 20, 1);  // PCM
    Put_Le16(h.data() + 22, Wav_Channels);
    Put_Le32(h.data() + 24, Audio_Rate_Hz);
    Put_Le32(h.data() + 28, Audio_Rate_Hz * Wav_Bytes_Per_Frame);
    Put_Le16(h.data() + 32, Wav_Bytes_Per_Frame);
    Put_Le16(h.data() + 34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    Put_Le32(h.data() + 40, data32);
    return h;
}

}  // namespace

Wav_Writer::~Wav_Writer() {
    // Whatever way the run left by, the header tells the samples on disc.
    std::string ignored;
    Finish(&ignored);
}

bool Wav_Writer::Open(const std::filesystem::path& path, std::string* error) {
    path_ = path;
    frames_ = 0;
    frames_on_disc_ = 0;
    failure_.clear();
    buffer_.clear();
    buffer_.reserve(Buffer_Bytes);
    fd_ = Create_Fresh(path.string());
    if (fd_ < 0) {
        *error = Write_Error(path.string(), errno);
        return false;
    }
    // A header for no samples holds the first 44 bytes, so that the samples land after it.
    const auto header = Wav_Header(0);
    if (!Write_Fully(fd_, header.data(), header.size())) {
        *error = Write_Error(path.string(), errno);
        ::close(fd_);
        fd_ = -1;
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

// With no file open the samples are dropped and the call still succeeds, so callers need not check
// Is_Open().
bool Wav_Writer::Write(const std::int16_t* stereo, int frames) {
    if (fd_ < 0 || frames <= 0) return true;
    if (!failure_.empty()) return false;
    const std::size_t samples = static_cast<std::size_t>(frames) * Wav_Channels;
    const std::size_t at = buffer_.size();
    buffer_.resize(at + samples * 2);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(buffer_.data() + at, stereo, samples * 2);
    } else {
        for (std::size_t i = 0; i < samples; ++i) Put_Le16(buffer_.data() + at + 2 * i, static_cast<std::uint16_t>(stereo[i]));
    }
    frames_ += static_cast<std::uint64_t>(frames);
    // 1,048,576 bytes are 262,144 frames, about 5.5 seconds of sound between flushes.
    if (buffer_.size() >= Buffer_Bytes) return Flush();
    return true;
}

bool Wav_Writer::Flush() {
    if (fd_ < 0 || !failure_.empty()) return failure_.empty();
    if (!buffer_.empty()) {
        if (!Write_Fully(fd_, buffer_.data(), buffer_.size())) {
            // Part of the buffer may already be in the file, so it is not tried again: a second
            // attempt could repeat samples.
            failure_ = Write_Error(path_.string(), errno);
            return false;
        }
        buffer_.clear();
    }
    // The header follows the file as it grows, so that it is true even
    // when the process is killed.
    if (frames_on_disc_ != frames_) {
        const auto header = Wav_Header(frames_);
        // Samples go first and the header after, so a run cut off between the two has a header
        // that counts too few samples, never too many.
        if (!Write_Fully_At(fd_, header.data(), header.size(), 0)) {
            failure_ = Write_Error(path_.string(), errno);
            return false;
        }
        frames_on_disc_ = frames_;
    }
    return true;
}

// Once the file is closed this only repeats the stored outcome, which lets the destructor call it
// after an explicit Finish. Flush's result is not needed here, as failure_ carries it into the
// close.
bool Wav_Writer::Finish(std::string* error) {
    if (fd_ < 0) {
        if (!failure_.empty()) *error = failure_;
        return failure_.empty();
    }
    Flush();
    if (Close_Or_Remove(&fd_, path_.string(), &failure_)) return true;
    *error = failure_;
    return false;
}

// Unflushed samples are dropped. path_ outlives Finish, so calling this afterwards removes the
// finished file as well.
void Wav_Writer::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace zdemo
