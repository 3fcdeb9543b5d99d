#include "host/virtual/record.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fstream>
#include <functional>
#include <system_error>

#include "host/run/write_all.h"
#include "host/virtual/fresh_file.h"
#include "host/run/show_length.h"

extern char** environ;

namespace zdemo {

namespace {

constexpr std::size_t Picture_Bytes = static_cast<std::size_t>(Monitor_Width) * Monitor_Height * 3;

// How the pictures are encoded: as RGB, never through YUV. ffmpeg scales
// each by 3 with nearest neighbour (the pixels stay square blocks) and x264
// codes the red, green and blue planes themselves (libx264rgb, High 4:4:4
// Predictive), losslessly (-qp 0): every decoded pixel is the palette's
// colour exactly, where a conversion to YUV and back is off by a step or two
// in most pixels, and by more in a player that guesses another matrix. The
// tags say what the numbers are (the planes are G, B, R; sRGB on BT.709
// primaries, full range), so that no player takes them for YUV. The fastest
// preset does the least work and on these flat pictures makes no larger a
// file; six threads keep x264's frames in memory to about 120 MB and are
// enough to keep up.
void Add_Video_Codec(std::vector<std::string>* args) {
    for (const char* a : {"-c:v", "libx264rgb", "-preset", "ultrafast", "-qp", "0", "-threads", "6", "-pix_fmt",
                          "rgb24", "-colorspace", "rgb", "-color_primaries", "bt709", "-color_trc", "iec61966-2-1",
                          "-color_range", "pc"})
        args->emplace_back(a);
}

bool Is_Executable_File(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file protocol's prefix keeps a name that begins with '-' or holds a
// ':' from being read as an option or a protocol; ffmpeg still chooses the
// format from the extension.
std::string File_Url(const std::string& path) { return "file:" + path; }

std::vector<std::string> Quiet_Ffmpeg(const std::string& ffmpeg) {
    return {ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
}

// Starts `args` with `stdin_fd` as its standard input (or /dev/null when
// negative), /dev/null as its standard output, standard error shared (or
// into the file `stderr_path` when given), the
// signals zdemo catches or ignores back at their defaults, and a process
// group of its own. Returns the process id, or -1 with a message.
pid_t Spawn(const std::vector<std::string>& args, int stdin_fd, std::string* error, const char* stderr_path = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Standard output carries the show's bytes only.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (stderr_path)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args.front().c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        *error = "cannot start " + args.front() + ": " + std::strerror(rc);
        return -1;
    }
    return pid;
}

std::string Describe_Status(int status) {
    if (WIFSIGNALED(status)) return "ffmpeg ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return "ffmpeg failed with exit code " + std::to_string(WEXITSTATUS(status));
    return {};
}

// Waits for the process; empty when it succeeded, else what went wrong.
std::string Await(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return "lost track of ffmpeg";
    }
    return Describe_Status(status);
}

// Waits for the process, ending it when `stop` says so: SIGTERM, then
// SIGKILL if it has not gone two seconds later. Looks every 10 ms.
std::string Await_Unless(pid_t pid, const std::function<bool()>& stop, bool* stopped, int* status_out = nullptr) {
    *stopped = false;
    std::chrono::steady_clock::time_point terminated{};
    bool killed = false;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (status_out) *status_out = status;
            return Describe_Status(status);
        }
        if (r < 0 && errno != EINTR) return "lost track of ffmpeg";
        if (!*stopped && stop()) {
            *stopped = true;
            ::kill(pid, SIGTERM);
            ::kill(pid, SIGCONT);  // one that was stopped takes it too
            terminated = std::chrono::steady_clock::now();
        } else if (*stopped && !killed && std::chrono::steady_clock::now() - terminated > std::chrono::seconds(2)) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

// A temporary file beside `file` in its directory, whose name ends with
// file's own name (and so with its extension): ".zdemo-XXXXXX-show.mp4".
// Made fresh; empty with errno set when the directory cannot take it.
std::string Make_Temporary_Beside(const std::string& file) {
    const std::filesystem::path path(file);
    std::string suffix = "-";
    suffix += path.filename().string();
    std::string leaf = ".zdemo-XXXXXX";
    leaf += suffix;
    std::string name = (path.parent_path() / leaf).string();
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return {};
    // mkstemps makes it private; the recording gets the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    return name;
}

// Why the probe failed, in ffmpeg's words: the last line of what it wrote.
std::string Last_Line_Of(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::string last;
    for (int lines = 0; lines < 1000 && std::getline(in, line); ++lines)
        if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
    return last.substr(0, 300);
}

// Whether ffmpeg's text and end tell a format it cannot write (no such
// format, a stream or an encoder the format does not take) rather than a
// failure of its own (a library it could not load, no memory, no thread).
bool Is_Format_Refusal(int status, const std::string& text) {
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) return false;
    for (const char* own : {"shared librar", "Cannot allocate memory", "Resource temporarily unavailable", "pthread"})
        if (text.find(own) != std::string::npos) return false;
    for (const char* format : {"format", "stream", "ncoder", "codec", "header", "muxer", "container"})
        if (text.find(format) != std::string::npos) return true;
    return false;
}

}  // namespace

bool Check_Ffmpeg_Format(const std::string& ffmpeg, const std::string& file, std::string* error) {
    const std::string extension = std::filesystem::path(file).extension().string();
    std::error_code ec;
    std::string dir = (std::filesystem::temp_directory_path(ec) / "zdemo-probe-XXXXXX").string();
    if (ec || !::mkdtemp(dir.data())) {
        *error = "cannot make a temporary directory for the recording: " + (ec ? ec.message() : std::strerror(errno));
        return false;
    }
    const std::filesystem::path d(dir);
    // One tiny picture and a tenth of a second of sound, through the steps
    // a recording takes: the picture encoded into the format, the sound
    // with the format's default.
    bool made = false;
    {
        const int fd = Create_Fresh((d / "picture.rgb").string());
        const std::vector<std::uint8_t> picture(16 * 16 * 3, 0);
        made = fd >= 0 && Write_Fully(fd, picture.data(), picture.size());
        if (fd >= 0) ::close(fd);
        Wav_Writer wav;
        std::string wav_error;
        const std::vector<std::int16_t> silence(2 * Audio_Rate_Hz / 10, 0);
        made = made && wav.Open(d / "sound.wav", &wav_error) &&
               wav.Write(silence.data(), static_cast<int>(silence.size() / 2)) && wav.Finish(&wav_error);
    }
    bool ok = false;
    if (!made) {
        *error = "cannot write the temporary files of a recording in " + dir;
    } else {
        std::vector<std::string> args = Quiet_Ffmpeg(ffmpeg);
        for (const char* a : {"-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", "16x16", "-framerate", "60", "-i"})
            args.emplace_back(a);
        args.push_back(File_Url((d / "picture.rgb").string()));
        args.emplace_back("-i");
        args.push_back(File_Url((d / "sound.wav").string()));
        for (const char* a : {"-map", "0:v:0", "-map", "1:a:0"}) args.emplace_back(a);
        Add_Video_Codec(&args);
        args.push_back(File_Url((d / ("probe" + extension)).string()));
        std::string spawn_error;
        const std::string log = (d / "ffmpeg.log").string();
        const pid_t pid = Spawn(args, -1, &spawn_error, log.c_str());
        int status = 0;
        bool stopped = false;
        if (pid < 0) {
            *error = spawn_error;
        } else if (const std::string failure =
                       Await_Unless(pid, [] { return End_Signal_Received(); }, &stopped, &status);
                   failure.empty() || stopped) {
            // An end signal during the probe stops it: the show that
            // follows ends at once, with its closing line.
            ok = true;
        } else if (const std::string text = Last_Line_Of(log); Is_Format_Refusal(status, text)) {
            *error = "ffmpeg cannot write a video with sound in the format of " + file + " ('" + extension +
                     "'; show.mp4 and show.mkv can be)";
        } else {
            *error = "ffmpeg failed trying a recording before the show: " + (text.empty() ? failure : text);
        }
    }
    std::filesystem::remove_all(d, ec);
    return ok;
}

std::string Find_On_Path(const char* name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = dirs.find(':', begin);
        std::string dir = dirs.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (dir.empty()) dir.push_back('.');
        const std::string candidate = dir + "/" + name;
        if (Is_Executable_File(candidate)) return candidate;
        if (end == std::string::npos) return {};
        begin = end + 1;
    }
}

std::vector<std::string> Ffmpeg_Encode_Arguments(const std::string& ffmpeg, const std::string& video) {
    std::vector<std::string> args = Quiet_Ffmpeg(ffmpeg);
    const std::string size = std::to_string(Monitor_Width) + "x" + std::to_string(Monitor_Height);
    for (const char* a : {"-f", "rawvideo", "-pixel_format", "rgb24", "-video_size"}) args.emplace_back(a);
    args.push_back(size);
    args.emplace_back("-framerate");
    args.push_back(std::to_string(Refresh_Rate_Hz));
    for (const char* a : {"-i", "pipe:0", "-an", "-vf"}) args.emplace_back(a);
    args.push_back("scale=" + std::to_string(Record_Width) + ":" + std::to_string(Record_Height) + ":flags=neighbor");
    Add_Video_Codec(&args);
    args.push_back(File_Url(video));
    return args;
}

std::vector<std::string> Ffmpeg_Mux_Arguments(const std::string& ffmpeg, const std::string& video,
                                              const std::string& wav, const std::string& file) {
    std::vector<std::string> args = Quiet_Ffmpeg(ffmpeg);
    args.emplace_back("-i");
    args.push_back(File_Url(video));
    args.emplace_back("-i");
    args.push_back(File_Url(wav));
    for (const char* a : {"-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy"}) args.emplace_back(a);
    args.push_back(File_Url(file));
    return args;
}

void Picture_To_Rgb(const Monitor_Image& image, std::vector<std::uint8_t>* rgb) {
    rgb->resize(Picture_Bytes);
    std::uint8_t* o = rgb->data();
    for (const std::uint8_t index : image.pixels) {
        const std::uint8_t* c = image.palette.data() + static_cast<std::size_t>(index) * 3;
        o[0] = c[0];
        o[1] = c[1];
        o[2] = c[2];
        o += 3;
    }
}

Record_Host::Record_Host(std::string file, std::vector<Sample_Time> key_times, std::FILE* console_out)
    : Show_Clock(std::move(key_times), console_out), file_(std::move(file)) {}

Record_Host::~Record_Host() {
    Close_Pipe();
    if (child_ > 0) {
        ::kill(child_, SIGTERM);
        ::kill(child_, SIGCONT);
        Await(child_);
    }
    if (sigpipe_saved_) sigaction(SIGPIPE, &previous_sigpipe_, nullptr);
    Remove_Temporary();
}

void Record_Host::Close_Pipe() {
    if (video_fd_ >= 0) ::close(video_fd_);
    video_fd_ = -1;
}

void Record_Host::Remove_Temporary() {
    // The recording under its temporary name beside the file, unless it
    // became the file.
    if (!temp_file_.empty()) ::unlink(temp_file_.c_str());
    temp_file_.clear();
    if (temp_dir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(temp_dir_, ec);
    temp_dir_.clear();
}

std::string Record_Host::Await_Child(pid_t pid, bool* stopped) {
    // An ffmpeg that stopped taking the pictures while the show was asked
    // to end is not waited for: it is ended at once, as after a signal.
    return Await_Unless(pid, [this] { return pictures_abandoned_ || Signalled_After_Show(); }, stopped);
}

bool Record_Host::Open(const std::string& ffmpeg, std::string* error) {
    const std::string extension = std::filesystem::path(file_).extension().string();
    if (extension.size() < 2) {
        *error = "--record needs a file name whose extension names the format (show.mp4, show.mkv, ...)";
        return false;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(file_, ec)) {
        *error = "cannot write " + file_ + ": " + std::strerror(EISDIR);
        return false;
    }
    // The recording is made under a temporary name beside the file and
    // renamed onto it when whole: the file is whole or absent, and a
    // symlink under its name is replaced, never written through. Making it
    // now also shows that the place can be written before the show starts.
    temp_file_ = Make_Temporary_Beside(file_);
    if (temp_file_.empty()) {
        *error = Write_Error(file_, errno);
        return false;
    }
    ffmpeg_ = ffmpeg;
    std::string dir = (std::filesystem::temp_directory_path(ec) / "zdemo-record-XXXXXX").string();
    if (ec || !::mkdtemp(dir.data())) {
        *error = "cannot make a temporary directory for the recording: " + (ec ? ec.message() : std::strerror(errno));
        return false;
    }
    temp_dir_ = dir;
    temp_video_ = temp_dir_ / ("video" + extension);
    if (!wav_.Open(temp_dir_ / "audio.wav", error)) return false;

    int video[2] = {-1, -1};
    if (::pipe2(video, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
        return false;
    }
    // Moved off descriptor 0, which a closed standard input could have
    // left free: moving a descriptor onto itself would keep it closed on exec.
    if (video[0] == STDIN_FILENO) {
        const int moved = ::fcntl(video[0], F_DUPFD_CLOEXEC, 3);
        ::close(video[0]);
        video[0] = moved;
    }
    child_ = Spawn(Ffmpeg_Encode_Arguments(ffmpeg, temp_video_.string()), video[0], error);
    ::close(video[0]);
    if (child_ < 0) {
        ::close(video[1]);
        return false;
    }
    video_fd_ = video[1];
#ifdef F_SETPIPE_SZ
    // A larger pipe takes a picture (225 KiB) in one write.
    ::fcntl(video_fd_, F_SETPIPE_SZ, 1 << 20);
#endif
    // A pipe whose reader is gone must give an error to handle, not end zdemo.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_sigpipe_);
    sigpipe_saved_ = true;
    have_last_ = false;
    return true;
}

bool Record_Host::Send_Picture() {
    if (!Write_All(video_fd_, picture_.data(), picture_.size())) {
        // Gone, or stalled past an end request: ffmpeg is stopped at the end.
        pictures_abandoned_ = errno == EAGAIN;
        Fail("ffmpeg stopped taking the pictures for " + file_);
        return false;
    }
    ++pictures_sent_;
    return true;
}

void Record_Host::Write_Refresh(Pc& pc, const Refresh_Row& row) {
    if (video_fd_ < 0) return;
    // The refresh at the --length moment is the first after the clip.
    if (Length_At() >= 0 && row.k * Samples_Per_Refresh >= Length_At()) return;
    Capture_Monitor(pc.vga, &image_);
    if (!have_last_ || !(image_ == last_image_)) {
        try {
            Picture_To_Rgb(image_, &picture_);
        } catch (const std::exception& e) {
            Fail("cannot make the pictures for " + file_ + ": " + e.what());
            return;
        }
        last_image_ = image_;
        have_last_ = true;
    }
    Send_Picture();
}

void Record_Host::Write_Audio(const std::int16_t* stereo, int frames) {
    // The sound of the pictures: from the first refresh at or after --start
    // (the sound before it has no picture, and would put the two out of
    // step), up to the --length moment. The sound comes from --start on.
    const Sample_Time at = Start() + samples_seen_;
    samples_seen_ += frames;
    const Sample_Time first = (Start() + Samples_Per_Refresh - 1) / Samples_Per_Refresh * Samples_Per_Refresh;
    const Sample_Time begin = std::max(at, first);
    Sample_Time end = at + frames;
    if (Length_At() >= 0) end = std::min(end, Length_At());
    if (end <= begin) return;
    stereo += (begin - at) * 2;
    frames = static_cast<int>(end - begin);
    try {
        samples_written_ += frames;
        if (!wav_.Write(stereo, frames)) Fail(wav_.Failure());
    } catch (const std::exception& e) {
        Fail("cannot write the recording's sound: " + std::string(e.what()));
    }
}

void Record_Host::Even_The_Lengths() {
    // The pictures and the sound end together, at a whole refresh: the last
    // picture stands until the sound ends, and silence follows the sound
    // until the last picture's time is out.
    const std::int64_t pictures = std::max<std::int64_t>(
        pictures_sent_, (samples_written_ + Samples_Per_Refresh - 1) / Samples_Per_Refresh);
    while (have_last_ && video_fd_ >= 0 && !Failed() && pictures_sent_ < pictures && Send_Picture()) {
    }
    const Sample_Time sound = pictures_sent_ * Samples_Per_Refresh;
    if (Failed() || samples_written_ >= sound) return;
    try {
        const std::vector<std::int16_t> silence(static_cast<std::size_t>(sound - samples_written_) * 2, 0);
        if (!wav_.Write(silence.data(), static_cast<int>(sound - samples_written_))) Fail(wav_.Failure());
        samples_written_ = sound;
    } catch (const std::exception& e) {
        Fail("cannot write the recording's sound: " + std::string(e.what()));
    }
}

bool Record_Host::Finish(std::string* error) {
    Even_The_Lengths();
    Close_Pipe();
    const std::string interrupted =
        "the recording " + file_ + " was not finished: an end signal came while it was being written";
    bool stopped = false;
    if (child_ > 0) {
        const std::string failure = Await_Child(child_, &stopped);
        child_ = -1;
        if (!stopped && !failure.empty()) Fail(failure + " encoding " + file_);
    }
    std::string wav_error;
    if (!wav_.Finish(&wav_error)) Fail(wav_error);
    // A show that ended before the --start moment left no picture and no
    // sound: there is no recording to make, and ffmpeg is not asked to.
    if (!stopped && Refreshes_Written() == 0)
        Fail_Instead(std::string("nothing to record: the show ended ") +
                     (Start() > 0 ? "before the --start moment" : "at its start") + "; " + file_ + " was not written");
    if (!stopped && !Failed() && !ffmpeg_.empty()) {
        if (Signalled_After_Show()) {
            stopped = true;
        } else {
            std::string spawn_error;
            const pid_t mux = Spawn(
                Ffmpeg_Mux_Arguments(ffmpeg_, temp_video_.string(), (temp_dir_ / "audio.wav").string(), temp_file_), -1,
                &spawn_error);
            if (mux < 0) {
                Fail(spawn_error);
            } else {
                const std::string failure = Await_Child(mux, &stopped);
                if (!stopped && !failure.empty()) Fail(failure + " writing " + file_);
            }
        }
    }
    if (stopped && !pictures_abandoned_) Fail_Instead(interrupted);
    if (!Failed() && !temp_file_.empty()) {
        if (::rename(temp_file_.c_str(), file_.c_str()) == 0)
            temp_file_.clear();
        else
            Fail(Write_Error(file_, errno));
    }
    if (sigpipe_saved_) sigaction(SIGPIPE, &previous_sigpipe_, nullptr);
    sigpipe_saved_ = false;
    Remove_Temporary();
    if (Failed()) {
        *error = Failure();
        return false;
    }
    return true;
}

int Run_Record(const Options& options, Show_Entry show) {
    const std::string ffmpeg = Find_On_Path("ffmpeg");
    if (ffmpeg.empty()) {
        std::fprintf(stderr, "zdemo: --record needs ffmpeg, which is not on the PATH (Debian: apt-get install ffmpeg)\n");
        return 2;
    }
    if (options.fps <= 0) {
        std::fprintf(stderr, "zdemo: --record needs --fps of 1 or more\n");
        return 2;
    }
    // Until the last byte is on disc: a signal asks the show to end, and one
    // that comes after the show stops the recording, never the process.
    End_Signal_Hold hold;
    try {
        const std::string file = options.record_file.value_or("");
        std::string error;
        // Before the show, not after it: ffmpeg must know the format (a
        // name without an extension is Open's to refuse).
        if (std::filesystem::path(file).extension().string().size() >= 2 && !Check_Ffmpeg_Format(ffmpeg, file, &error)) {
            std::fprintf(stderr, "zdemo: %s\n", error.c_str());
            return 2;
        }
        Record_Host host(file, Key_Sample_Times(options));
        host.Set_Start(Start_Time(options));
        if (const auto length = Length_Bound(options)) host.Set_Length(*length);
        if (!host.Open(ffmpeg, &error)) {
            std::fprintf(stderr, "zdemo: %s\n", error.c_str());
            return 2;
        }
        return Run_Show_And_Finish(host, options, show, "record");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zdemo: the recording could not be written: %s\n", e.what());
        return 1;
    }
}

}  // namespace zdemo
