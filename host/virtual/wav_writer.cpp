/*
 * Collects stereo samples in a buffer and puts them in a PCM WAV file about a megabyte at a time,
 * rewriting the header after each batch. Write fills the buffer and Flush empties it, either
 * directly through Put or by swapping it with the buffer of the writing thread, which then calls
 * Put. Open comes first and Write_Behind, if wanted, after it. The first failure is kept in
 * failure_ and stops further writing; Finish and Abandon join the thread before they touch the
 * descriptor.
 */
#include "host/virtual/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include "host/virtual/fresh_file.h"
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
    // Capped 36 below the 32-bit maximum because the RIFF size adds 36 to it and would otherwise
    // wrap. One second, 48,000 frames, gives 192,000 bytes of data and a RIFF size of 192,036.
    const std::uint32_t data32 = data > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu - 36 : static_cast<std::uint32_t>(data);
    std::array<std::uint8_t, Wav_Header_Bytes> h{};
    std::memcpy(h.data(), "RIFF", 4);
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
    // A thread left from an earlier file must be gone before the fields it shares are reset
    // without the lock.
    Stop_Writing();
    handed_failure_.clear();
    handed_threw_ = false;
    handed_failed_.store(false, std::memory_order_relaxed);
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

void Wav_Writer::Write_Behind() {
    if (fd_ < 0 || writer_.joinable()) return;
    try {
        // Still true after an earlier Stop_Writing, which would make the new thread return at
        // once.
        stopping_ = false;
        writer_ = std::thread([this] { Write_Handed(); });
    } catch (const std::exception&) {
        // No thread (the process limit): the writes stay on this one.
    }
}

void Wav_Writer::Write_Handed() {
    std::unique_lock hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return busy_ || stopping_; });
        // busy_ is looked at before stopping_ counts, so a buffer handed over just before the stop
        // is still written.
        if (!busy_) return;
        if (!handed_failed_.load(std::memory_order_relaxed)) {
            // The lock is not held during the write, so the caller can go on filling buffer_.
            // busy_ stays true meanwhile, which keeps Flush from swapping handed_ away.
            hold.unlock();
            std::string failure;
            bool threw = false;
            try {
                failure = Put(handed_, handed_frames_);
            } catch (...) {
                // Nothing may leave the thread; the message (memory for it,
                // say) is made on the caller's.
                threw = true;
            }
            hold.lock();
            if (!failure.empty() || threw) {
                handed_failure_ = std::move(failure);
                handed_threw_ = threw;
                handed_failed_.store(true, std::memory_order_release);
            }
        }
        // Cleared after a failure too, when later buffers are dropped unwritten; otherwise a Flush
        // waiting for the thread would never wake.
        busy_ = false;
        changed_.notify_all();
    }
}

void Wav_Writer::Stop_Writing() {
    if (!writer_.joinable()) return;
    {
        std::lock_guard hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
    if (handed_failed_.load(std::memory_order_relaxed) && failure_.empty()) failure_ = Handed_Failure();
}

std::string Wav_Writer::Handed_Failure() const {
    return handed_threw_ ? Write_Error(path_.string(), ENOMEM) : handed_failure_;
}

// Here frames is the total for the whole file once these bytes are in it, not the count in bytes.
// The samples go first, so that the header never tells more than the file holds. The writing
// thread calls this while it exists, the caller's thread only when there is none, so
// frames_on_disc_ needs no lock.
std::string Wav_Writer::Put(const std::vector<std::uint8_t>& bytes, std::uint64_t frames) {
    if (!bytes.empty() && !Write_Fully(fd_, bytes.data(), bytes.size())) return Write_Error(path_.string(), errno);
    // The header follows the file as it grows, so that it is true even
    // when the process is killed.
    if (frames_on_disc_ != frames) {
        const auto header = Wav_Header(frames);
        if (!Write_Fully_At(fd_, header.data(), header.size(), 0)) return Write_Error(path_.string(), errno);
        frames_on_disc_ = frames;
    }
    return {};
}

bool Wav_Writer::Write(const std::int16_t* stereo, int frames) {
    if (fd_ < 0 || frames <= 0) return true;
    // The atomic flag lets the usual call go without the lock, which is taken only to fetch the
    // message.
    if (failure_.empty() && handed_failed_.load(std::memory_order_acquire)) {
        std::lock_guard hold(lock_);
        failure_ = Handed_Failure();
    }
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
    // The limit is 262,144 frames, about 5.5 seconds of sound.
    if (buffer_.size() >= Buffer_Bytes) return Flush();
    return true;
}

bool Wav_Writer::Flush() {
    if (fd_ < 0 || !failure_.empty()) return failure_.empty();
    if (writer_.joinable()) {
        // The buffer is handed over once the one before is on disc; the
        // thread's buffer, emptied, becomes this one.
        std::unique_lock hold(lock_);
        changed_.wait(hold, [this] { return !busy_; });
        if (handed_failed_.load(std::memory_order_relaxed)) {
            failure_ = Handed_Failure();
            return false;
        }
        handed_.swap(buffer_);
        handed_frames_ = frames_;
        busy_ = true;
        hold.unlock();
        changed_.notify_all();
        // The swap brought back samples already dealt with, which would go out a second time if
        // they stayed.
        buffer_.clear();
        return true;
    }
    failure_ = Put(buffer_, frames_);
    buffer_.clear();
    return failure_.empty();
}

bool Wav_Writer::Finish(std::string* error) {
    // What was handed over on disc first, then the rest from here.
    Stop_Writing();
    if (fd_ < 0) {
        if (!failure_.empty()) *error = failure_;
        return failure_.empty();
    }
    // With the thread gone this writes directly. Its result can be ignored, since a failure stays
    // in failure_, which the closing step is given.
    Flush();
    if (Close_Or_Remove(&fd_, path_.string(), &failure_)) return true;
    *error = failure_;
    return false;
}

void Wav_Writer::Abandon() {
    // The thread may still be writing to the descriptor, so it is joined before the close.
    Stop_Writing();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace zdemo
