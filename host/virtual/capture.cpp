#include "host/virtual/capture.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "host/virtual/fresh_file.h"
#include "host/virtual/record.h"
#include "host/run/show_length.h"

namespace zdemo {

// ---------------------------------------------------------------- PNG

namespace {

// One IDAT chunk per picture: a frame's stream is well under this.
constexpr std::size_t Png_Idat_Bytes = 1 << 17;

}  // namespace

Png_Settings Capture_Png_Settings() {
    Png_Settings settings;
    settings.idat_bytes = Png_Idat_Bytes;
    return settings;
}

Indexed_Picture Png_Picture_Of(const Monitor_Image& image) {
    Indexed_Picture picture;
    picture.pixels = image.pixels.data();
    picture.width = Monitor_Width;
    picture.height = Monitor_Height;
    picture.pitch = Monitor_Width;
    picture.palette = image.palette.data();
    return picture;
}

// ---------------------------------------------------------------- capture files

namespace {

constexpr const char* Csv_Header = "k,time_s,mode,page,sounding_order,advanced_order,channel_level\n";

const char* Mode_Name(Display_Kind kind) {
    switch (kind) {
    case Display_Kind::Text:
        return "text";
    case Display_Kind::Chained:
        return "chained";
    case Display_Kind::Planar:
        return "planar";
    }
    return "text";
}

bool Is_Frame_File_Name(const std::string& name) {
    if (name.size() != 10 || name.compare(6, 4, ".png") != 0) return false;
    for (int i = 0; i < 6; ++i)
        if (name[static_cast<std::size_t>(i)] < '0' || name[static_cast<std::size_t>(i)] > '9') return false;
    return true;
}

bool Is_Frame_Part_Name(const std::string& name) {
    return name.size() == 15 && name.compare(10, 5, ".part") == 0 && Is_Frame_File_Name(name.substr(0, 10));
}

}  // namespace

// frames.csv, a whole line at a time: the buffer holds whole lines only and
// goes to the file at once, so the file ends with a line end whenever the
// process ends; a file that could not be finished is removed.
class Csv_Writer {
public:
    Csv_Writer() = default;
    ~Csv_Writer() {
        std::string ignored;
        Finish(&ignored);
    }
    Csv_Writer(const Csv_Writer&) = delete;
    Csv_Writer& operator=(const Csv_Writer&) = delete;

    bool Open(const std::filesystem::path& path, std::string* error) {
        path_ = path;
        fd_ = Create_Fresh(path.string());
        if (fd_ < 0) {
            *error = Write_Error(path.string(), errno);
            return false;
        }
        buffer_ = Csv_Header;
        return true;
    }
    void Add_Line(const char* line, std::size_t length) {
        if (fd_ < 0 || !failure_.empty()) return;
        buffer_.append(line, length);
        if (buffer_.size() >= Buffer_Bytes) Flush();
    }
    bool Failed() const { return !failure_.empty(); }
    const std::string& Failure() const { return failure_; }
    bool Finish(std::string* error) {
        if (fd_ < 0) return true;
        Flush();
        if (Close_Or_Remove(&fd_, path_.string(), &failure_)) return true;
        *error = failure_;
        return false;
    }

private:
    static constexpr std::size_t Buffer_Bytes = 1 << 16;
    void Flush() {
        if (buffer_.empty() || !failure_.empty()) return;
        if (!Write_Fully(fd_, buffer_.data(), buffer_.size())) failure_ = Write_Error(path_.string(), errno);
        buffer_.clear();
    }

    std::filesystem::path path_;
    int fd_ = -1;
    std::string buffer_;
    std::string failure_;
};

// The frames' PNG files. Each refresh's picture is taken on the show's
// thread; a picture equal to the one before is not encoded again. With
// workers, encoding and writing happen on their threads from a short queue,
// so the show runs on while the last pictures are compressed; a file's bytes
// depend only on its picture, so the files do not depend on the workers.
class Frame_Writer {
public:
    Frame_Writer(std::string dir_with_slash, std::unique_ptr<Whole_File_Dir> files, int workers)
        : dir_(std::move(dir_with_slash)), files_(std::move(files)) {
        // A thread that cannot be had (the process limit, the address space)
        // leaves the work to those that started, or to the show's thread:
        // the files are the same.
        try {
            threads_.reserve(static_cast<std::size_t>(std::max(workers, 0)));
            for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
        } catch (const std::exception& e) {
            if (threads_.empty())
                Write_Note(std::string("zdemo: cannot start the capture's encoding threads (") + e.what() +
                           "); encoding on the show's own");
        }
    }

    ~Frame_Writer() { Stop(); }
    Frame_Writer(const Frame_Writer&) = delete;
    Frame_Writer& operator=(const Frame_Writer&) = delete;

    // Refresh k's picture. False once a frame could not be written.
    bool Add(std::int64_t k, const Vga& vga, std::string* error) {
        if (!spare_) spare_ = std::make_shared<Picture>();
        Capture_Monitor(vga, &spare_->image);
        // A fade changes the colours of the same pixels: their stream is
        // compressed once for all of its pictures.
        const bool same_pixels = last_ && spare_->image.pixels == last_->image.pixels;
        if (!same_pixels || !(spare_->image.palette == last_->image.palette)) {
            spare_->stream = same_pixels ? last_->stream : std::make_shared<Stream>();
            last_ = std::move(spare_);
        }
        if (threads_.empty()) {
            if (!Write(Job{k, last_}, encoder_, &scratch_path_)) failure_ = scratch_path_;
        } else {
            std::unique_lock lock(mutex_);
            // Each wake-up costs both threads a trip through the kernel: a
            // worker is woken for a few frames at once, and the show's
            // thread, when the queue is full, once half of it is done.
            if (queue_.size() >= Queue_Limit) room_.wait(lock, [this] { return queue_.size() <= Queue_Limit / 2; });
            queue_.push_back(Job{k, last_});
            if (queue_.size() >= Wake_Batch) work_.notify_one();
        }
        return Check(error);
    }

    // Every frame on disc (the workers stopped).
    bool Finish(std::string* error) {
        Stop();
        return Check(error);
    }

private:
    // The zlib stream of some pixels, shared by the pictures that have them.
    struct Stream {
        std::once_flag compressed;
        std::vector<std::uint8_t> bytes;
    };
    struct Picture {
        Monitor_Image image;
        std::shared_ptr<Stream> stream;
        std::once_flag encoded;
        std::vector<std::uint8_t> png;
    };
    struct Job {
        std::int64_t k = 0;
        std::shared_ptr<Picture> picture;
    };
    static constexpr std::size_t Queue_Limit = 32;
    static constexpr std::size_t Wake_Batch = 4;

    // Writes one frame; on failure `message` says why.
    bool Write(const Job& job, Png_Encoder& encoder, std::string* message) {
        Picture& picture = *job.picture;
        std::call_once(picture.encoded, [&] {
            const Indexed_Picture view = Png_Picture_Of(picture.image);
            Stream& stream = *picture.stream;
            std::call_once(stream.compressed, [&] { stream.bytes = encoder.Compress(view); });
            picture.png = encoder.Assemble(view, stream.bytes);
        });
        char name[32];
        std::snprintf(name, sizeof name, "%06lld.png", static_cast<long long>(job.k));
        const std::string path = dir_ + name;
        if (picture.png.empty()) {
            *message = "cannot write " + path + ": PNG encoding failed";
            return false;
        }
        if (!files_->Write_Whole(name, picture.png.data(), picture.png.size())) {
            *message = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

    void Work() {
        Png_Encoder encoder{Capture_Png_Settings()};
        std::string message;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                job = std::move(queue_.front());
                queue_.pop_front();
                if (queue_.size() == Queue_Limit / 2) room_.notify_one();
            }
            if (!Write(job, encoder, &message)) {
                std::lock_guard lock(mutex_);
                // The earliest frame that failed, whichever thread saw it.
                if (failed_k_ < 0 || job.k < failed_k_) {
                    failed_k_ = job.k;
                    failure_ = message;
                }
            }
        }
    }

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }

    bool Check(std::string* error) {
        std::lock_guard lock(mutex_);
        if (failure_.empty()) return true;
        *error = failure_;
        return false;
    }

    std::string dir_;
    std::unique_ptr<Whole_File_Dir> files_;
    std::shared_ptr<Picture> last_;   // the previous refresh's picture
    std::shared_ptr<Picture> spare_;  // the next refresh is taken into this
    Png_Encoder encoder_{Capture_Png_Settings()};  // without workers
    std::string scratch_path_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable room_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::int64_t failed_k_ = -1;
    std::string failure_;
};

Capture_Host::Capture_Host(std::filesystem::path dir, std::vector<Sample_Time> key_times, std::FILE* console_out)
    : Show_Clock(std::move(key_times), console_out), dir_(std::move(dir)), csv_(std::make_unique<Csv_Writer>()) {}

Capture_Host::~Capture_Host() {
    frames_.reset();
    csv_.reset();
    Release_Lock();
}

void Capture_Host::Release_Lock() {
    if (lock_fd_ < 0) return;
    // The directory is free again: the file goes while it is held.
    ::unlink(lock_path_.c_str());
    ::close(lock_fd_);
    lock_fd_ = -1;
}

bool Capture_Host::Open(std::string* error) {
    namespace fs = std::filesystem;
    const fs::path frames = dir_ / "frames";
    std::error_code ec;
    fs::create_directories(frames, ec);
    if (ec || !fs::is_directory(fs::symlink_status(frames))) {
        *error = "cannot make the capture directory " + frames.string() + ": " +
                 (ec ? ec.message() : std::string(fs::is_symlink(fs::symlink_status(frames)) ? "a symbolic link stands there"
                                                                                           : "not a directory"));
        return false;
    }
    // One run at a time: two captures into one directory would mix their
    // frames, and the later one's clean-up would take the earlier one's.
    // The lock is an open file's (flock), so it goes with the process
    // however that ends. The file is removed when the run ends; a lock
    // taken on a file that was removed meanwhile is taken again on the new.
    lock_path_ = dir_ / Capture_Lock_Name;
    for (;;) {
        lock_fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (lock_fd_ < 0) {
            *error = "cannot make the capture's lock file " + lock_path_.string() + ": " + std::strerror(errno);
            return false;
        }
        if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
            *error = errno == EWOULDBLOCK
                         ? "the capture directory " + dir_.string() + " is being written by another zdemo"
                         : "cannot lock the capture directory " + dir_.string() + ": " + std::strerror(errno);
            ::close(lock_fd_);
            lock_fd_ = -1;
            return false;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(lock_fd_, &held) == 0 && ::lstat(lock_path_.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev)
            break;
        ::close(lock_fd_);
    }
    // A shorter capture into the same place must not leave the frames of a
    // longer one behind, nor the half-written frame of a run that was cut.
    for (fs::directory_iterator it(frames, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (Is_Frame_File_Name(name) || Is_Frame_Part_Name(name)) {
            std::error_code remove_ec;
            fs::remove(it->path(), remove_ec);
        }
    }
    if (ec) {
        *error = "cannot read " + frames.string() + ": " + ec.message();
        return false;
    }
    auto files = std::make_unique<Whole_File_Dir>();
    if (!files->Open(frames.string())) {
        *error = "cannot open the capture directory " + frames.string() + ": " + std::strerror(errno);
        return false;
    }
    if (!wav_.Open(dir_ / "audio.wav", error)) return false;
    // Beside workers, the sound too is written off the show's thread.
    if (workers_ > 0) wav_.Write_Behind();
    if (!csv_->Open(dir_ / "frames.csv", error)) {
        wav_.Abandon();
        return false;
    }
    frames_ = std::make_unique<Frame_Writer>((frames / "").string(), std::move(files), workers_);
    return true;
}

void Capture_Host::Write_Refresh(Pc& pc, const Refresh_Row& row) {
    if (!frames_) return;
    try {
        std::string error;
        if (!frames_->Add(row.number, pc.vga, &error)) {
            Fail(error);
            return;
        }
    } catch (const std::exception& e) {
        Fail("cannot write frame " + std::to_string(row.k) + ": " + e.what());
        return;
    }
    const long long us = (static_cast<long long>(row.k) * 1000000 + Refresh_Rate_Hz / 2) / Refresh_Rate_Hz;
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%lld,%lld.%06lld,%s,%u,%u,%u,%u\n", static_cast<long long>(row.k),
                                us / 1000000, us % 1000000, Mode_Name(row.kind), static_cast<unsigned>(row.page),
                                static_cast<unsigned>(row.sounding_order), static_cast<unsigned>(row.advanced_order),
                                static_cast<unsigned>(row.channel_level));
    if (n > 0 && static_cast<std::size_t>(n) < sizeof line) csv_->Add_Line(line, static_cast<std::size_t>(n));
    if (csv_->Failed()) Fail(csv_->Failure());
}

void Capture_Host::Write_Audio(const std::int16_t* stereo, int frames) {
    try {
        if (!wav_.Write(stereo, frames)) Fail(wav_.Failure());
    } catch (const std::exception& e) {
        Fail("cannot write " + (dir_ / "audio.wav").string() + ": " + e.what());
    }
}

bool Capture_Host::Finish(std::string* error) {
    // With workers a later frame can fail first; the message names the
    // earliest that failed.
    std::string frames_error;
    if (frames_ && !frames_->Finish(&frames_error)) Fail_Instead(frames_error);
    std::string wav_error;
    if (!wav_.Finish(&wav_error)) Fail(wav_error);
    std::string csv_error;
    if (!csv_->Finish(&csv_error)) Fail(csv_error);
    Release_Lock();  // the files are whole or gone
    if (Failed()) {
        *error = Failure();
        return false;
    }
    return true;
}

namespace {

unsigned Usable_Processors() {
#if defined(__EMSCRIPTEN__)
    return 1;  // no threads there: the show's own thread encodes
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
#endif
}

}  // namespace

int Run_Capture(const Options& options, Show_Entry show) {
    if (!options.capture_dir && options.record_file) return Run_Record(options, show);
    if (options.fps <= 0) {
        std::fprintf(stderr, "zdemo: --capture needs --fps of 1 or more\n");
        return 2;
    }
    // Until the last byte is on disc: a signal asks the show to end and is
    // never the end of the process.
    End_Signal_Hold hold;
    try {
        Capture_Host host(options.capture_dir.value_or("."), Key_Sample_Times(options));
        host.Set_Start(Start_Time(options));
        if (const auto length = Length_Bound(options)) host.Set_Length(*length);
        // Encoding is most of a capture's work: up to three threads beside
        // the show's, where the process may run on that many processors
        // (taskset, a container's share): on one, threads would only take
        // turns.
        const unsigned cores = Usable_Processors();
        host.Set_Workers(cores > 1 ? static_cast<int>(std::min(cores - 1, 3u)) : 0);
        std::string error;
        if (!host.Open(&error)) {
            std::fprintf(stderr, "zdemo: %s\n", error.c_str());
            return 2;
        }
        // After the show a signal changes nothing: the last frames and the
        // sizes are written in a moment, whole.
        return Run_Show_And_Finish(host, options, show, "capture");
    } catch (const std::exception& e) {
        Write_Note(std::string("zdemo: the capture could not be written: ") + e.what());
        return 1;
    }
}

}  // namespace zdemo
