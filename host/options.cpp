/*
 * Turns the command line into an Options value, or into one error message when something in it
 * cannot be accepted. Parse_Options walks the arguments once, splitting each into a name and a
 * possible value, and the small parsers above it check numbers, times and key lists strictly, over
 * the whole text. Conflicts between different options are mostly judged after the walk, so the
 * order in which they were typed does not matter there. Key_Sample_Times later converts the
 * accepted key times into the emulated PC's sample clock, relying on the limit the parser has put
 * on them.
 */
#include "host/options.h"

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

// Accepts plain decimal digits and nothing else, so signs, spaces and hexadecimal prefixes are
// refused. `*value` is written only on success.
bool Parse_Unsigned(std::string_view text, std::uint64_t max, std::uint64_t* value) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // A number too large for 64 bits comes back as an error from from_chars, so it is refused
    // rather than wrapped before the comparison with max.
    if (ec != std::errc() || end != text.data() + text.size() || v > max) return false;
    *value = v;
    return true;
}

// A time in seconds: digits with at most one decimal point ("2", "2.5", ".5").
bool Parse_Seconds(std::string_view text, double* seconds) {
    if (text.empty()) return false;
    int points = 0;
    int digits = 0;
    // Letting only digits and points through keeps out forms a floating-point parser could
    // otherwise take, such as "-1", "inf" and "nan", so an accepted time is never negative.
    for (char c : text) {
        if (c == '.') {
            ++points;
        } else if (c >= '0' && c <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    // "." alone has a point but no digit and is refused here, as is "1.2.3" with its two points,
    // while "2." passes.
    if (points > 1 || digits == 0) return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v > Max_Key_Seconds) return false;
    *seconds = v;
    return true;
}

// Splits at commas and keeps the times in the order given, without sorting them or dropping
// duplicates. The list is built aside and moved over at the end, so a bad entry leaves `*keys` as
// it was, and a repeated --keys replaces the earlier list instead of adding to it.
bool Parse_Key_List(std::string_view text, std::vector<double>* keys) {
    std::vector<double> result;
    for (;;) {
        const std::size_t comma = text.find(',');
        double seconds = 0;
        // With no comma left, substr takes the rest of the text. An empty piece fails in
        // Parse_Seconds, so "", "2," and "2,,5" are all refused.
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
    // Automatic is the absence of a choice and has no option to name; the callers here ask only
    // after ruling it out.
    return "";
}

}  // namespace

std::optional<Options> Parse_Options(int argc, char** argv, std::string* error) {
    Options o;
    // Each error path returns through this, so parsing stops at the first problem. The caller may
    // pass a null `error` when it only needs to know that parsing failed.
    auto fail = [&](std::string message) -> std::optional<Options> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };

    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // "--name=value" and "--name value" are the same.
        std::string_view name = arg;
        // Being optional, this tells "--dir=" (a value that is there but empty) from "--dir" (no
        // value yet, so the next argument is taken).
        std::optional<std::string_view> inline_value;
        if (arg.starts_with("--")) {
            // The split is at the first equals sign, so the value may contain more: "--dir=a=b"
            // names the directory "a=b".
            const std::size_t eq = arg.find('=');
            if (eq != std::string_view::npos) {
                name = arg.substr(0, eq);
                inline_value = arg.substr(eq + 1);
            }
        }
        auto value = [&](std::string_view* out) -> bool {
            if (inline_value) {
                *out = *inline_value;
                return true;
            }
            // Taking the next argument moves the loop's own index, so the loop does not see it
            // again as an option. It is taken whatever it looks like: "--dir --loop" names a
            // directory "--loop". Call this at most once per option, or a second argument is
            // swallowed.
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        // True when nothing was attached with an equals sign; even "--loop=" counts as having a
        // value and is refused.
        auto flag = [&]() { return !inline_value; };
        const std::string shown(name);

        if (name == "--window" || name == "--fullscreen" || name == "--headless") {
            if (!flag()) return fail("option " + shown + " takes no value");
            const Display_Choice c = name == "--window"       ? Display_Choice::Window
                                     : name == "--fullscreen" ? Display_Choice::Fullscreen
                                                              : Display_Choice::Headless;
            // Repeating the same display option is harmless, but two different ones are an error
            // rather than the last one winning.
            if (o.display != Display_Choice::Automatic && o.display != c)
                return fail(std::string("options ") + Display_Option_Name(o.display) + " and " + shown +
                            " cannot be used together");
            o.display = c;
        } else if (name == "--fps") {
            std::string_view v;
            std::uint64_t n = 0;
            if (!value(&v)) return fail("option --fps needs a value");
            if (!Parse_Unsigned(v, Max_Fps, &n))
                return fail("bad value for --fps: '" + std::string(v) + "' (a whole number from 0 to " +
                            std::to_string(Max_Fps) + ")");
            // The cast loses nothing, as Max_Fps is itself an int. Zero is accepted here; the
            // checks after the loop refuse it where a frame must cost time.
            o.fps = static_cast<int>(n);
        } else if (name == "--dir") {
            std::string_view v;
            if (!value(&v)) return fail("option --dir needs a value");
            if (v.empty()) return fail("bad value for --dir: an empty directory name");
            o.dir = std::string(v);
        } else if (name == "--memory") {
            std::string_view v;
            std::uint64_t n = 0;
            if (!value(&v)) return fail("option --memory needs a value");
            // The limit is the largest 32-bit value, so the narrowing below cannot cut the number
            // short.
            if (!Parse_Unsigned(v, std::numeric_limits<std::uint32_t>::max(), &n))
                return fail("bad value for --memory: '" + std::string(v) + "' (a number of bytes from 0 to 4294967295)");
            o.memory_bytes = static_cast<std::uint32_t>(n);
        } else if (name == "--no-sound") {
            if (!flag()) return fail("option --no-sound takes no value");
            o.no_sound = true;
        } else if (name == "--keys") {
            std::string_view v;
            if (!value(&v)) return fail("option --keys needs a value");
            if (!Parse_Key_List(v, &o.key_seconds))
                return fail("bad value for --keys: '" + std::string(v) +
                            "' (times in seconds separated by commas, for example 2,5.5)");
        } else if (name == "--capture") {
            std::string_view v;
            if (!value(&v)) return fail("option --capture needs a value");
            if (v.empty()) return fail("bad value for --capture: an empty directory name");
            o.capture_dir = std::string(v);
        } else if (name == "--record") {
            std::string_view v;
            if (!value(&v)) return fail("option --record needs a value");
            if (v.empty()) return fail("bad value for --record: an empty file name");
            o.record_file = std::string(v);
        } else if (name == "--length") {
            std::string_view v;
            double seconds = 0;
            if (!value(&v)) return fail("option --length needs a value");
            if (!Parse_Seconds(v, &seconds))
                return fail("bad value for --length: '" + std::string(v) + "' (a time in seconds, for example 90 or 2.5)");
            o.length_seconds = seconds;
        } else if (name == "--start") {
            std::string_view v;
            double seconds = 0;
            if (!value(&v)) return fail("option --start needs a value");
            if (!Parse_Seconds(v, &seconds))
                return fail("bad value for --start: '" + std::string(v) + "' (a time in seconds, for example 90 or 2.5)");
            o.start_seconds = seconds;
        } else if (name == "--loop") {
            if (!flag()) return fail("option --loop takes no value");
            o.loop = true;
        } else if (name == "--help" || name == "-h") {
            if (!flag()) return fail("option " + shown + " takes no value");
            // Only noted here: parsing goes on, so a bad option later on the line still gives an
            // error instead of the help.
            o.help = true;
        } else if (name == "--version") {
            if (!flag()) return fail("option --version takes no value");
            o.version = true;
        } else if (arg.starts_with("-")) {
            // This must come after the known names. It shows the whole argument, value included,
            // and it also catches a lone "-" and "-h=x", since only names with two dashes are
            // split.
            return fail("unknown option '" + std::string(arg) + "' (see zdemo --help)");
        } else {
            return fail("unexpected argument '" + std::string(arg) + "' (see zdemo --help)");
        }
    }

    // From here on at most one of the two destinations is set, which lets the checks below name
    // the offending option by looking at capture_dir alone.
    if (o.capture_dir && o.record_file) return fail("options --capture and --record cannot be used together");
    // The way to the start moment is on the virtual clock, where only paid
    // frames move time.
    if (o.start_seconds > 0 && o.fps == 0) return fail("--start needs a frame rate: --fps 0 cannot be used with it");
    if (o.capture_dir || o.record_file) {
        const char* which = o.capture_dir ? "--capture" : "--record";
        // A capture is one run of the show, from --start to its end.
        if (o.loop) return fail(std::string(which) + " writes one run of the show: --loop cannot be used with it");
    }
    if (o.capture_dir || o.record_file) {
        const char* which = o.capture_dir ? "--capture" : "--record";
        // The virtual clock charges each frame 1/fps; at "as fast as the
        // host can" a frame would cost nothing and time would never pass.
        if (o.fps == 0) return fail(std::string(which) + " needs a frame rate: --fps 0 cannot be used with it");
        // Headless passes, and so does Automatic, which stays as it is in the result: code that
        // uses these options has to look at the capture or record destination too, not just at the
        // display choice.
        if (o.display == Display_Choice::Window || o.display == Display_Choice::Fullscreen)
            return fail(std::string(which) + " runs without a display: " + Display_Option_Name(o.display) +
                        " cannot be used with it");
    }
    return o;
}

// One string literal joined from many, so the pointer stays valid for the whole run. The option
// names, limits and defaults in it are plain text, not built from the parser or its constants, so
// a change to an option has to be made here as well.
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
           "  --help           show this help and exit\n"
           "  --version        show the version and exit\n"
           "\n"
           "Any key ends the show; PrintScreen saves a picture of the screen as\n"
           "zdemo-NNNN.png in the directory zdemo was started from. In the window the\n"
           "Pause key holds the show (picture, music and time) until the next key.\n"
           "\n"
           "Exit status: 0 when the show ran, whatever ended it; 1 when the capture or\n"
           "recording could not be written; 2 for an error before the show starts (a bad\n"
           "option, no display, a destination or ffmpeg that cannot be had).\n";
}

std::vector<Sample_Time> Key_Sample_Times(const Options& options) {
    std::vector<Sample_Time> times;
    times.reserve(options.key_seconds.size());
    // Rounding to the nearest sample matters because a decimal such as 0.1 has no exact binary
    // form, and cutting off the fraction could land one sample early. The result has one entry per
    // key time, in the order they were typed, so it is not necessarily ascending.
    for (double s : options.key_seconds) times.push_back(std::llround(s * Audio_Rate_Hz));
    return times;
}

}  // namespace zdemo
