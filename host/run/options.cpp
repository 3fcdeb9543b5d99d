/*
 * Turns the command line into an Options value and writes the help text, both from one table of
 * rules. Every argument is split into a name and perhaps a value, its name is looked up in the
 * table, and the rule's step checks the value and stores it. A step answers with an empty string
 * when it took and with a one-line message otherwise; the first message stops the parse.
 * Combinations are checked after the last argument, so the order of the options does not matter to
 * them.
 */
#include "host/run/options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <version>

namespace zdemo {

namespace {

// The emulated PC cannot complete a frame in less than one sample frame of
// its clock.
constexpr int Max_Fps = Audio_Rate_Hz;
// Times (scripted keys, the length) later than this are refused rather than
// overflowing the clock; it is about 31 years.
constexpr double Max_Key_Seconds = 1e9;

// Digits only, so signs and blanks are refused. A number too big for 64 bits fails in from_chars,
// a smaller one above `max` in the comparison: with a max of 48000, "48000" passes and "48001"
// does not. `value` is written on success alone, which the callers rely on.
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
    // This scan keeps out signs, exponents, "inf" and "nan", some of which the conversions below
    // would accept.
    for (char c : text) {
        if (c == '.') {
            ++points;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    // A lone "." has a point but no digit and is refused here, as is "1.2.3".
    if (points > 1 || digits == 0) return false;
    double v = 0;
#if defined(__cpp_lib_to_chars)
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
#else
    // A C library without from_chars for doubles (emscripten's): strtod
    // reads the same digits, correctly rounded too, in the C locale the
    // program keeps.
    const std::string digits_text(text);
    char* end = nullptr;
    v = std::strtod(digits_text.c_str(), &end);
    // strtod reports a number beyond the range of double as infinity, which the check below
    // refuses.
    if (end != digits_text.c_str() + digits_text.size()) return false;
#endif
    if (!std::isfinite(v) || v > Max_Key_Seconds) return false;
    *seconds = v;
    return true;
}

// Cuts the text at its commas and parses each piece as a time. Order and repeats are kept as
// given. `keys` is replaced as a whole at the end, so a bad piece leaves the earlier list
// untouched, and a second --keys takes the place of the first.
bool Parse_Key_List(std::string_view text, std::vector<double>* keys) {
    std::vector<double> result;
    for (;;) {
        const std::size_t comma = text.find(',');
        double seconds = 0;
        // For the last piece `comma` is npos and substr takes all that is left.
        if (!Parse_Seconds(text.substr(0, comma), &seconds)) return false;
        result.push_back(seconds);
        if (comma == std::string_view::npos) break;
        // After "2," the rest is empty, and the next pass refuses it as a time; "2,,5" fails the
        // same way.
        text.remove_prefix(comma + 1);
    }
    *keys = std::move(result);
    return true;
}

// The option that asked for a display, for messages. Automatic has no option and gives an empty
// string; the callers ask only after ruling it out.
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

    // A value given with "=" wins, even an empty one, so "--dir=" has a value. Otherwise the next
    // argument is taken as it stands, even if it begins with a dash. Moving *at is what makes the
    // loop in Parse_Options skip it: for "--fps 30" at index 1, *at becomes 2 and the loop goes on
    // at 3.
    bool Value(std::string_view* out) {
        if (inline_value) {
            *out = *inline_value;
            return true;
        }
        if (*at + 1 >= argc) return false;
        *out = argv[++*at];
        return true;
    }
    // Tells just that no "=value" was attached. In "--loop 5" the flag is taken, and the 5 is then
    // refused as an unexpected argument.
    bool Is_Flag() const { return !inline_value; }
    std::string Shown() const { return std::string(name); }
};

// "--name=value" and "--name value" are the same.
Argument Read_Argument(int argc, char** argv, int* at) {
    Argument a{argc, argv, at, argv[*at], std::nullopt};
    if (a.name.starts_with("--")) {
        // The first "=" divides, so "--dir=a=b" is the name "--dir" with the value "a=b".
        // Arguments without the two dashes stay whole: "-h=1" matches no rule.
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

// Giving the same flag twice does no harm.
std::string Take_Flag(const Argument& a, bool* flag) {
    if (!a.Is_Flag()) return "option " + a.Shown() + " takes no value";
    *flag = true;
    return {};
}

// The option's value, or in `message` what is wrong when it has none.
std::optional<std::string_view> Value_Of(Argument& a, std::string* message) {
    // `message` is set exactly when no value is returned, so the callers test the result and pass
    // the message on.
    std::string_view v;
    if (a.Value(&v)) return v;
    *message = "option " + a.Shown() + " needs a value";
    return std::nullopt;
}

std::string Take_Display(Argument& a, Options& o) {
    if (!a.Is_Flag()) return "option " + a.Shown() + " takes no value";
    // Three rules share this step and the name tells them apart; what is neither of the first two
    // must be --headless.
    const Display_Choice c = a.name == "--window"       ? Display_Choice::Window
                             : a.name == "--fullscreen" ? Display_Choice::Fullscreen
                                                        : Display_Choice::Headless;
    // Automatic means that no display option has come yet. The same one may be repeated, but two
    // different ones are refused rather than letting the later win.
    if (o.display != Display_Choice::Automatic && o.display != c)
        return std::string("options ") + Display_Option_Name(o.display) + " and " + a.Shown() +
               " cannot be used together";
    o.display = c;
    return {};
}

// --fps and --memory: a whole number up to `max`, into `value`.
std::string Take_Whole(Argument& a, std::uint64_t max, const std::string& what, std::uint64_t* value) {
    std::string message;
    const auto v = Value_Of(a, &message);
    if (!v) return message;
    if (!Parse_Unsigned(*v, max, value)) return "bad value for " + a.Shown() + ": '" + std::string(*v) + "' (" + what + ")";
    return {};
}

// --length and --start: a time in seconds, into `seconds`.
std::string Take_Seconds(Argument& a, double* seconds) {
    std::string message;
    const auto v = Value_Of(a, &message);
    if (!v) return message;
    if (!Parse_Seconds(*v, seconds))
        return "bad value for " + a.Shown() + ": '" + std::string(*v) + "' (a time in seconds, for example 90 or 2.5)";
    return {};
}

// The number goes through a wide local and reaches the options only after the range check, so the
// cast to int cannot lose anything.
std::string Take_Fps(Argument& a, Options& o) {
    std::uint64_t n = 0;
    std::string message = Take_Whole(a, Max_Fps, "a whole number from 0 to " + std::to_string(Max_Fps), &n);
    if (message.empty()) o.fps = static_cast<int>(n);
    return message;
}

std::string Take_Memory(Argument& a, Options& o) {
    std::uint64_t n = 0;
    std::string message =
        Take_Whole(a, std::numeric_limits<std::uint32_t>::max(), "a number of bytes from 0 to 4294967295", &n);
    if (message.empty()) o.memory_bytes = static_cast<std::uint32_t>(n);
    return message;
}

// The modes are matched exactly, in lower case; anything else leaves the scale as it was.
std::string Take_Scale(Argument& a, Options& o) {
    std::string message;
    const auto v = Value_Of(a, &message);
    if (!v) return message;
    if (*v == "sharp")
        o.scale = Scale_Choice::Sharp;
    else if (*v == "integer")
        o.scale = Scale_Choice::Integer;
    else if (*v == "nearest")
        o.scale = Scale_Choice::Nearest;
    else
        return "bad value for --scale: '" + std::string(*v) + "' (sharp, integer or nearest)";
    return {};
}

// --dir, --capture and --record: a name that must not be empty.
std::string Take_Name(Argument& a, std::optional<std::string>* into, const char* what) {
    std::string message;
    const auto v = Value_Of(a, &message);
    if (!v) return message;
    // Reached by "--dir=" as well as by an empty next argument. The program tests only whether
    // these names are set, so an empty one would count as given.
    if (v->empty()) return "bad value for " + a.Shown() + ": an empty " + what;
    *into = std::string(*v);
    return {};
}

// These three fit Take_Name to the signature the table needs, each choosing the field and the noun
// for the message.
std::string Take_Dir(Argument& a, Options& o) { return Take_Name(a, &o.dir, "directory name"); }
std::string Take_Capture(Argument& a, Options& o) { return Take_Name(a, &o.capture_dir, "directory name"); }
std::string Take_Record(Argument& a, Options& o) { return Take_Name(a, &o.record_file, "file name"); }

std::string Take_Keys(Argument& a, Options& o) {
    std::string message;
    const auto v = Value_Of(a, &message);
    if (!v) return message;
    // The list can be parsed straight into the options because a failure does not write to it.
    if (!Parse_Key_List(*v, &o.key_seconds))
        return "bad value for --keys: '" + std::string(*v) +
               "' (times in seconds separated by commas, for example 2,5.5)";
    return {};
}

std::string Take_Length(Argument& a, Options& o) {
    double seconds = 0;
    std::string message = Take_Seconds(a, &seconds);
    // Stored only when the whole value parsed, so a refused one does not set a length.
    if (message.empty()) o.length_seconds = seconds;
    return message;
}

// Zero is accepted and is the same as no --start to Check_Together, which looks for a time above
// 0.
std::string Take_Start(Argument& a, Options& o) { return Take_Seconds(a, &o.start_seconds); }

std::string Take_No_Sound(Argument& a, Options& o) { return Take_Flag(a, &o.no_sound); }
std::string Take_Loop(Argument& a, Options& o) { return Take_Flag(a, &o.loop); }
std::string Take_Help(Argument& a, Options& o) { return Take_Flag(a, &o.help); }
std::string Take_Version(Argument& a, Options& o) { return Take_Flag(a, &o.version); }

// The options, in the order --help and the documents tell them: what each
// is, and its step.
struct Option_Rule {
    // Read for two purposes: Take_Argument matches its name, and the help prints all of it.
    // Renaming an option here changes both.
    Option_Description description;
    Option_Step take;
    // Take_Argument tries it only when it is not empty. The help does not print it, so the meaning
    // has to mention it, as that of --help does.
    std::string_view alias;  // a second name, if any
};

// clang-format off
constexpr Option_Rule Option_Rules[] = {
    {{"--window", "",
          "Show the display in a window.",
          "when a display is available"},
     Take_Display, {}},
    {{"--fullscreen", "",
          "Show the display on the whole screen; Alt+Enter toggles between the screen and a window.",
          "off"},
     Take_Display, {}},
    {{"--headless", "",
          "Show no display: the console's lines go to standard output and keys come from the terminal, where every key ends the show.",
          "when no display is available"},
     Take_Display, {}},
    {{"--scale", "MODE",
          "How the picture is enlarged in the window: sharp, the largest whole-number nearest-neighbour enlargement, then a linear filter to the 4:3 rectangle; integer, whole multiples only; nearest, nearest-neighbour to the final size.",
          "sharp"},
     Take_Scale, {}},
    {{"--fps", "N",
          "Speed of the emulated PC in frames per second, from 0 to 48000. At 0 it runs as fast as the host can, and scene 1 then ends at its first frame about half the time: that frame comes within the music's first row, while the order position reads 254, as it did on a very fast PC.",
          "60"},
     Take_Fps, {}},
    {{"--dir", "DIR",
          "The demo directory, which holds the show's files.",
          "the current directory if it holds datapath.prf, else the installed data directory"},
     Take_Dir, {}},
    {{"--memory", "BYTES",
          "Size of the extended-memory pool in bytes, from 0 to 4294967295.",
          "16777216"},
     Take_Memory, {}},
    {{"--no-sound", "",
          "A silent sound card that keeps real time; the show falls back to it when no audio device can be opened or the device is lost.",
          "off"},
     Take_No_Sound, {}},
    {{"--keys", "T1,T2,...",
          "Press a key at these moments of the show, in seconds of show time from its beginning (a pause does not count); a moment before the --start moment is taken on the way there.",
          "none"},
     Take_Keys, {}},
    {{"--capture", "DIR",
          "Run on the virtual clock and write frames/NNNNNN.png, audio.wav and frames.csv to DIR.",
          "off"},
     Take_Capture, {}},
    {{"--record", "FILE",
          "Run on the virtual clock and encode a video with ffmpeg, its format from FILE's extension (show.mp4, show.mkv); not with --capture.",
          "off"},
     Take_Record, {}},
    {{"--length", "SECONDS",
          "Ask the show to end, as an end request does and with a note on standard error, once it has run this much show time from the --start moment (a pause does not count). With --loop every run is bounded at that same moment of the show, and the run that reaches it is the last.",
          "none; one hour with --capture or --record"},
     Take_Length, {}},
    {{"--start", "SECONDS",
          "Begin at this moment of the show: the emulated PC runs there at once on a virtual clock, then the display, capture or recording goes on from that very state; not with --fps 0. A moment past the show's end is not known before the show has run: the show then ends on the way, and standard error says where it ended.",
          "0"},
     Take_Start, {}},
    {{"--loop", "",
          "After the show's natural end, run it again on a fresh PC, until a key, a closed window, an end signal or --length; not with --capture or --record.",
          "off"},
     Take_Loop, {}},
    {{"--help", "",
          "Show the options and exit (also -h).",
          ""},
     Take_Help, "-h"},
    {{"--version", "",
          "Show the version and exit.",
          ""},
     Take_Version, {}},
};

// Text for the help alone; the codes themselves are returned elsewhere, such as the 2 from Fail in
// main.cpp, and a change there has to be repeated here.
constexpr Exit_Status_Description Exit_Status_Table[] = {
    {0, "The show ran, whatever ended it: its end, a key, an end signal, --length or one of its own messages."},
    {1, "The capture or recording could not be written (a full disk or a file-size limit, ffmpeg failing, an end signal while the recording was being finished, nothing to record); the reason is one line on standard error."},
    {2, "A host error before the show starts: the options, a display, a demo directory, a destination (or a capture directory that another run is writing) or ffmpeg that cannot be had; one line on standard error says which."},
};
// clang-format on

// One argument, from argv[*at]: the option's step, or what is wrong.
std::string Take_Argument(int argc, char** argv, int* at, Options& o) {
    Argument a = Read_Argument(argc, argv, at);
    // Names must match in full, so an abbreviation such as "--full" is unknown.
    for (const Option_Rule& rule : Option_Rules)
        if (a.name == rule.description.name || (!rule.alias.empty() && a.name == rule.alias)) return rule.take(a, o);
    // No step has run at this point, so *at still stands on the argument, and the message shows it
    // whole, with any "=value".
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
    // Headless and Automatic both pass the checks below, since a capture shows nothing anyway.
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

// On failure the result is empty and the message goes to `error`, which may be null. --help does
// not cut the parse short: a bad option after it is still an error.
std::optional<Options> Parse_Options(int argc, char** argv, std::string* error) {
    Options o;
    std::string message;
    // Starts past the program's name. `i` is also moved by a step that takes the next argument as
    // its value.
    for (int i = 1; i < argc && message.empty(); ++i) message = Take_Argument(argc, argv, &i, o);
    if (message.empty()) message = Check_Together(o);
    if (message.empty()) return o;
    if (error) *error = std::move(message);
    return std::nullopt;
}

std::span<const Option_Description> Option_Descriptions() {
    // The descriptions lie inside the rules, not side by side, so a span needs them copied into an
    // array. It is static, built at the first call, because the span returned points into it.
    static const std::vector<Option_Description> descriptions = [] {
        std::vector<Option_Description> all;
        for (const Option_Rule& rule : Option_Rules) all.push_back(rule.description);
        return all;
    }();
    return descriptions;
}

std::span<const Exit_Status_Description> Exit_Statuses() { return Exit_Status_Table; }

namespace {

// `text` in lines of at most 79 columns, each after `indent` blanks but the
// first, which follows what `out` already holds on its line (up to `indent`).
void Append_Wrapped(std::string* out, std::string_view text, std::size_t indent) {
    constexpr std::size_t Width = 79;
    // The characters since the last line break, or the whole length when there is none. The help's
    // "  --scale MODE" gives 14, so 6 blanks bring it to an indent of 20.
    std::size_t column = out->size() - (out->rfind('\n') == std::string::npos ? 0 : out->rfind('\n') + 1);
    if (column < indent) {
        out->append(indent - column, ' ');
        column = indent;
    } else if (column > indent) {
        // A label too long for its column keeps a line to itself and the text starts below it.
        out->push_back('\n');
        out->append(indent, ' ');
        column = indent;
    }
    bool first = true;
    while (!text.empty()) {
        const std::size_t space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        // The 1 is the blank before the word. At column 70 a word of 8 letters ends at 79 and
        // stays, while one of 9 moves to the next line. A word is not split, so one wider than the
        // room would run past the edge.
        if (!first && column + 1 + word.size() > Width) {
            out->push_back('\n');
            out->append(indent, ' ');
            column = indent;
        } else if (!first) {
            out->push_back(' ');
            ++column;
        }
        out->append(word);
        column += word.size();
        first = false;
    }
    // The closing line break puts the next entry's label at column 0, from which its own indent is
    // counted.
    out->push_back('\n');
}

std::string Make_Usage_Text() {
    std::string text =
        "Usage: zdemo [OPTION]...\n"
        "Plays the zdemo show: a real-time 3D demo for the DOS PC, on an emulated PC.\n"
        "\n";
    // Wide enough for the longest label in the table, "  --length SECONDS" with its 18 characters,
    // to keep two blanks before the text.
    constexpr std::size_t Column = 20;
    for (const Option_Description& d : Option_Descriptions()) {
        text += "  ";
        text += d.name;
        if (!d.value.empty()) {
            text += ' ';
            text += d.value;
        }
        std::string meaning(d.meaning);
        // Joined on before wrapping, so the default runs on in the same paragraph. --help and
        // --version have no fallback and get no such sentence.
        if (!d.fallback.empty()) meaning += " Default: " + std::string(d.fallback) + ".";
        Append_Wrapped(&text, meaning, Column);
    }
    text +=
        "\n"
        "Any key ends the show; PrintScreen or Ctrl+F5 saves a picture of the screen\n"
        "as zdemo-NNNN.png in the directory zdemo was started from. In the window the\n"
        "Pause key holds the show (picture, music and time) until the next key.\n"
        "\n"
        "Exit status:\n";
    for (const Exit_Status_Description& e : Exit_Statuses()) {
        text += "  " + std::to_string(e.code);
        // "  0" fills three columns, so an indent of 5 leaves two blanks after the code.
        Append_Wrapped(&text, e.meaning, 5);
    }
    return text;
}

}  // namespace

// Built at the first call and kept, so the reference stays valid until the program ends.
const std::string& Usage_Text() {
    static const std::string text = Make_Usage_Text();
    return text;
}

std::vector<Sample_Time> Key_Sample_Times(const Options& options) {
    std::vector<Sample_Time> times;
    times.reserve(options.key_seconds.size());
    for (double s : options.key_seconds) times.push_back(std::llround(s * Audio_Rate_Hz));
    return times;
}

}  // namespace zdemo
