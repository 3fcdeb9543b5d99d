#include "host/run/options.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace zdemo {

namespace {

// The emulated PC cannot complete a frame in less than one sample frame of
// its clock.
constexpr int Max_Fps = Audio_Rate_Hz;
// Times (scripted keys, the length) later than this are refused rather than
// overflowing the clock; it is about 31 years.
constexpr double Max_Key_Seconds = 1e9;

bool Parse_Unsigned(std::string_view text, std::uint64_t max, std::uint64_t* value) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v > max) return false;
    *value = v;
    return true;
}

// A time in seconds: digits with at most one decimal point ("2", "2.5", ".5").
bool Parse_Seconds(std::string_view text, double* seconds) {
    if (text.empty()) return false;
    int points = 0;
    int digits = 0;
    for (char c : text) {
        if (c == '.') {
            ++points;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    if (points > 1 || digits == 0) return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v > Max_Key_Seconds) return false;
    *seconds = v;
    return true;
}

bool Parse_Key_List(std::string_view text, std::vector<double>* keys) {
    std::vector<double> result;
    for (;;) {
        const std::size_t comma = text.find(',');
        double seconds = 0;
        if (!Parse_Seconds(text.substr(0, comma), &seconds)) return false;
        result.push_back(seconds);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    *keys = std::move(result);
    return true;
}

const char* Display_Option_Name(Display_Choice c) {
    switch (c) {
    case Display_Choice::Window:
        return "--window";
    case Display_Choice::Fullscreen:
        return "--fullscreen";
    case Display_Choice::Headless:
        return "--headless";
    case Display_Choice::Automatic:
        break;
    }
    return "";
}

// One option on the command line: its name and, for "--name=value", the
// value given with it; a value that follows as the next argument is taken
// from there.
struct Argument {
    int argc = 0;
    char** argv = nullptr;
    int* at = nullptr;  // the option's index; moved on past a value taken from the next argument
    std::string_view name;
    std::optional<std::string_view> inline_value;

    bool Value(std::string_view* out) {
        if (inline_value) {
            *out = *inline_value;
            return true;
        }
        if (*at + 1 >= argc) return false;
        *out = argv[++*at];
        return true;
    }
    bool Is_Flag() const { return !inline_value; }
    std::string Shown() const { return std::string(name); }
};

// "--name=value" and "--name value" are the same.
Argument Read_Argument(int argc, char** argv, int* at) {
    Argument a{argc, argv, at, argv[*at], std::nullopt};
    if (a.name.starts_with("--")) {
        const std::size_t eq = a.name.find('=');
        if (eq != std::string_view::npos) {
            a.inline_value = a.name.substr(eq + 1);
            a.name = a.name.substr(0, eq);
        }
    }
    return a;
}

// Each option's step: its value into the options. Empty when it took, else
// the one-line message.
using Option_Step = std::string (*)(Argument& a, Options& o);

std::string Take_Flag(const Argument& a, bool* flag) {
    if (!a.Is_Flag()) return "option " + a.Shown() + " takes no value";
    *flag = true;
    return {};
}

// The option's value, or in `message` what is wrong when it has none.
std::optional<std::string_view> Value_Of(Argument& a, std::string* message) {
    std::string_view v;
    if (a.Value(&v)) return v;
    *message = "option " + a.Shown() + " needs a value";
    return std::nullopt;
}

std::string Take_Display(Argument& a, Options& o) {
    if (!a.Is_Flag()) return "option " + a.Shown() + " takes no value";
    const Display_Choice c = a.name == "--window"       ? Display_Choice::Window
                             : a.name == "--fullscreen" ? Display_Choice::Fullscreen
                                                        : Display_Choice::Headless;
    if (o.display != Display_Choice::Automatic && o.display != c)
        return std::string("options ") + Display_Option_Name(o.display) + " and " + a.Shown() +
               " cannot be used together";
    o.display = c;
    return {};
}

std::string Take_Fps(Argument& a, Options& o) {
    std::string message;
    const auto v = Value_Of(a, &message);
    if (!v) return message;
    std::uint64_t n = 0;
    if (!Parse_Unsigned(*v, Max_Fps, &n))
        return "bad value for --fps: '" + std::string(*v) + "' (a whole number from 0 to " + std::to_string(Max_Fps) +
               ")";
    o.fps = static_cast<int>(n);
    return {};
}

std::string Take_Memory(Argument& a, Options& o) {
    std::string message;
    const auto v = Value_Of(a, &message);
    if (!v) return message;
    std::uint64_t n = 0;
    if (!Parse_Unsigned(*v, std::numeric_limits<std::uint32_t>::max(), &n))
        return "bad value for --memory: '" + std::string(*v) + "' (a number of bytes from 0 to 4294967295)";
    o.memory_bytes = static_cast<std::uint32_t>(n);
    return {};
}

// --dir, --capture and --record: a name that must not be empty.
std::string Take_Name(Argument& a, std::optional<std::string>* into, const char* what) {
    std::string message;
    const auto v = Value_Of(a, &message);
    if (!v) return message;
    if (v->empty()) return "bad value for " + a.Shown() + ": an empty " + what;
    *into = std::string(*v);
    return {};
}

std::string Take_Dir(Argument& a, Options& o) { return Take_Name(a, &o.dir, "directory name"); }
std::string Take_Capture(Argument& a, Options& o) { return Take_Name(a, &o.capture_dir, "directory name"); }
std::string Take_Record(Argument& a, Options& o) { return Take_Name(a, &o.record_file, "file name"); }

std::string Take_Keys(Argument& a, Options& o) {
    std::string message;
    const auto v = Value_Of(a, &message);
    if (!v) return message;
    if (!Parse_Key_List(*v, &o.key_seconds))
        return "bad value for --keys: '" + std::string(*v) +
               "' (times in seconds separated by commas, for example 2,5.5)";
    return {};
}

std::string Take_Length(Argument& a, Options& o) {
    std::string message;
    const auto v = Value_Of(a, &message);
    if (!v) return message;
    double seconds = 0;
    if (!Parse_Seconds(*v, &seconds))
        return "bad value for --length: '" + std::string(*v) + "' (a time in seconds, for example 90 or 2.5)";
    o.length_seconds = seconds;
    return {};
}

std::string Take_Start(Argument& a, Options& o) {
    std::string message;
    const auto v = Value_Of(a, &message);
    if (!v) return message;
    double seconds = 0;
    if (!Parse_Seconds(*v, &seconds))
        return "bad value for --start: '" + std::string(*v) + "' (a time in seconds, for example 90 or 2.5)";
    o.start_seconds = seconds;
    return {};
}

std::string Take_Scale(Argument& a, Options& o) {
    std::string message;
    const auto v = Value_Of(a, &message);
    if (!v) return message;
    if (*v == "sharp") {
        o.scale = Scale_Choice::Sharp;
    } else if (*v == "integer") {
        o.scale = Scale_Choice::Integer;
    } else if (*v == "nearest") {
        o.scale = Scale_Choice::Nearest;
    } else {
        return "bad value for --scale: '" + std::string(*v) + "' (sharp, integer or nearest)";
    }
    return {};
}

std::string Take_No_Sound(Argument& a, Options& o) { return Take_Flag(a, &o.no_sound); }
std::string Take_Loop(Argument& a, Options& o) { return Take_Flag(a, &o.loop); }
std::string Take_Help(Argument& a, Options& o) { return Take_Flag(a, &o.help); }
std::string Take_Version(Argument& a, Options& o) { return Take_Flag(a, &o.version); }

struct Option_Rule {
    std::string_view name;
    Option_Step take;
};

constexpr Option_Rule Option_Rules[] = {
    {"--window", Take_Display},    {"--fullscreen", Take_Display}, {"--headless", Take_Display},
    {"--fps", Take_Fps},           {"--dir", Take_Dir},            {"--memory", Take_Memory},
    {"--no-sound", Take_No_Sound}, {"--keys", Take_Keys},          {"--capture", Take_Capture},
    {"--record", Take_Record},     {"--length", Take_Length},      {"--start", Take_Start},
    {"--loop", Take_Loop},         {"--scale", Take_Scale},        {"--help", Take_Help},
    {"-h", Take_Help},             {"--version", Take_Version},
};

// One argument, from argv[*at]: the option's step, or what is wrong.
std::string Take_Argument(int argc, char** argv, int* at, Options& o) {
    Argument a = Read_Argument(argc, argv, at);
    for (const Option_Rule& rule : Option_Rules)
        if (a.name == rule.name) return rule.take(a, o);
    const std::string_view arg = argv[*at];
    if (arg.starts_with("-")) return "unknown option '" + std::string(arg) + "' (see zdemo --help)";
    return "unexpected argument '" + std::string(arg) + "' (see zdemo --help)";
}

// The options that cannot go together. Empty when they can.
std::string Check_Together(const Options& o) {
    if (o.capture_dir && o.record_file) return "options --capture and --record cannot be used together";
    // The way to the start moment is on the virtual clock, where only paid
    // frames move time.
    if (o.start_seconds > 0 && o.fps == 0) return "--start needs a frame rate: --fps 0 cannot be used with it";
    if (o.capture_dir || o.record_file) {
        const char* which = o.capture_dir ? "--capture" : "--record";
        // A capture is one run of the show, from --start to its end.
        if (o.loop) return std::string(which) + " writes one run of the show: --loop cannot be used with it";
        // The virtual clock charges each frame 1/fps; at "as fast as the
        // host can" a frame would cost nothing and time would never pass.
        if (o.fps == 0) return std::string(which) + " needs a frame rate: --fps 0 cannot be used with it";
        if (o.display == Display_Choice::Window || o.display == Display_Choice::Fullscreen)
            return std::string(which) + " runs without a display: " + Display_Option_Name(o.display) +
                   " cannot be used with it";
    }
    return {};
}

}  // namespace

std::optional<Options> Parse_Options(int argc, char** argv, std::string* error) {
    Options o;
    std::string message;
    for (int i = 1; i < argc && message.empty(); ++i) message = Take_Argument(argc, argv, &i, o);
    if (message.empty()) message = Check_Together(o);
    if (message.empty()) return o;
    if (error) *error = std::move(message);
    return std::nullopt;
}

const char* Usage_Text() {
    return "Usage: zdemo [OPTION]...\n"
           "Plays the zdemo show: a real-time 3D demo for the DOS PC, on an emulated PC.\n"
           "\n"
           "  --window         show the display in a window\n"
           "  --fullscreen     show the display on the whole screen (Alt+Enter toggles)\n"
           "  --headless       show no display; keys come from the terminal\n"
           "                   (default: a window when a display is available, else headless)\n"
           "  --fps N          frames the emulated PC completes per second; 0 = as fast as\n"
           "                   the host can (default 60)\n"
           "                   (then scene 1 may end at once, as it did on a very fast PC)\n"
           "  --dir DIR        the demo directory (default: the current directory if it holds\n"
           "                   datapath.prf, else the installed data directory)\n"
           "  --memory BYTES   size of the extended-memory pool (default 16777216)\n"
           "  --no-sound       a silent sound card that keeps real time\n"
           "  --keys T1,T2,... press a key at these moments of the show (seconds)\n"
           "  --capture DIR    run on a virtual clock and write frames and audio to DIR\n"
           "  --record FILE    run on a virtual clock and encode a video with ffmpeg\n"
           "                   (--capture and --record cannot be used together)\n"
           "  --length SECONDS ask the show to end after this much show time (default:\n"
           "                   none; one hour with --capture or --record), counted from\n"
           "                   --start; a pause does not count\n"
           "  --start SECONDS  begin at this moment of the show: the emulated PC runs there\n"
           "                   at once on a virtual clock, then the show goes on as chosen\n"
           "  --loop           after the show's natural end, run it again on a fresh PC\n"
           "                   until a key or an end request (not with --capture, --record)\n"
           "  --scale MODE     how the picture fills the window's largest 4:3 area: sharp\n"
           "                   (whole multiples, then smoothed to its size; the default),\n"
           "                   integer (whole multiples only) or nearest\n"
           "  --help           show this help and exit\n"
           "  --version        show the version and exit\n"
           "\n"
           "Any key ends the show; PrintScreen or Ctrl+F5 saves a picture of the screen\n"
           "as zdemo-NNNN.png in the directory zdemo was started from. In the window the\n"
           "Pause key holds the show (picture, music and time) until the next key.\n"
           "\n"
           "Exit status: 0 when the show ran, whatever ended it; 1 when the capture or\n"
           "recording could not be written; 2 for an error before the show starts (a bad\n"
           "option, no display, a destination or ffmpeg that cannot be had).\n";
}

std::vector<Sample_Time> Key_Sample_Times(const Options& options) {
    std::vector<Sample_Time> times;
    times.reserve(options.key_seconds.size());
    for (double s : options.key_seconds) times.push_back(std::llround(s * Audio_Rate_Hz));
    return times;
}

}  // namespace zdemo
