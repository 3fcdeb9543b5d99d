/*
 * Turns the query of the page's address into the words of a command line and gives them to
 * Parse_Options, so that values are judged by the same parser as the command line's. Page_Options
 * splits the query, decodes the parts and checks the names against a table of those a page may
 * use. Errors from the parser name options in the command line's form, and Address_Words puts them
 * back into the address's form.
 */
#include "host/web/page_options.h"

#include <array>
#include <vector>

namespace zdemo {

namespace {

struct Page_Parameter {
    std::string_view name;
    bool takes_value;
};

// The names accepted from an address; any other is refused before Parse_Options sees it. The flag
// decides whether a '=' is required or forbidden.
constexpr std::array<Page_Parameter, 6> Page_Parameters = {{
    {"start", true}, {"length", true}, {"fps", true}, {"keys", true}, {"loop", false}, {"no-sound", false},
}};

// The digit's value from 0 to 15 in either case of letter, as 11 for 'b', or -1 for any other
// character.
int Hex_Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of a name or value of the query: %XX is the byte XX, '+' a blank.
// Nothing for a '%' without two hex digits.
std::optional<std::string> Decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // A digit past the end of the text counts as a bad one, so "%4" at the end is refused.
            // "%2C" gives 2 * 16 + 12 = 44, a comma.
            const int high = i + 1 < text.size() ? Hex_Digit(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? Hex_Digit(text[i + 2]) : -1;
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            // Passes over the two digits; the loop's own step passes the '%'.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The command line's words for an option in a message, as the address
// writes them: "--fps 0" is fps=0, "--start" is start.
std::string Address_Words(std::string message) {
    auto replace_all = [&message](const std::string& from, const std::string& to) {
        // The search goes on behind the text just put in, so a replacement is not itself searched
        // again.
        for (std::size_t at = message.find(from); at != std::string::npos; at = message.find(from, at + to.size()))
            message.replace(at, from.size(), to);
    };
    // This has to come before the loop, which would turn "--fps 0" into "fps 0" and leave nothing
    // here to match.
    replace_all("--fps 0", "fps=0");
    for (const Page_Parameter& p : Page_Parameters) replace_all("--" + std::string(p.name), std::string(p.name));
    return message;
}

}  // namespace

std::optional<Options> Page_Options(std::string_view query, std::string* error) {
    // The first word stands in the place of the program's name, as in argv[0].
    std::vector<std::string> words = {"zdemo"};
    auto fail = [&](std::string message) -> std::optional<Options> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Empty parts, as in "a&&b" or after a last '&', are passed over.
        if (part.empty()) continue;
        // The part is split before it is decoded, so an encoded '=' or '&' stays within its name
        // or value.
        const std::size_t eq = part.find('=');
        const auto name = Decode(part.substr(0, eq));
        const auto value = eq == std::string_view::npos ? std::optional<std::string>("") : Decode(part.substr(eq + 1));
        if (!name || !value) return fail("bad encoding in the page's address: '" + std::string(part) + "'");
        const Page_Parameter* found = nullptr;
        for (const Page_Parameter& p : Page_Parameters)
            if (p.name == *name) found = &p;
        if (!found) return fail("unknown option '" + *name + "' in the page's address");
        if (!found->takes_value) {
            if (eq != std::string_view::npos)
                return fail("option " + *name + " takes no value: '" + std::string(part) + "'");
            words.push_back("--" + *name);
            continue;
        }
        // Only a missing '=' is caught here; "start=" goes on with an empty value for
        // Parse_Options to judge.
        if (eq == std::string_view::npos) return fail("option " + *name + " needs a value, as in " + *name + "=10");
        // Name and value become two words: "length=5" gives "--length" and "5". A name given twice
        // is passed on twice, in the address's order.
        words.push_back("--" + *name);
        words.push_back(*value);
    }
    // The pointers are taken once `words` is complete, because adding a word could move the
    // strings they point into. The closing null is not counted in the size passed on.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string message;
    std::optional<Options> options = Parse_Options(static_cast<int>(words.size()), argv.data(), &message);
    if (!options) return fail(Address_Words(message));
    return options;
}

const char* Page_Usage_Text() {
    return "The page's address takes the show's options, as in ?start=20&length=5&loop\n"
           "\n"
           "  start=SECONDS   begin at this moment of the show\n"
           "  length=SECONDS  ask the show to end after this much show time, counted\n"
           "                  from start; a pause does not count\n"
           "  loop            after the show's natural end, run it again on a fresh PC\n"
           "                  until a key\n"
           "  fps=N           frames the emulated PC completes per second; 0 = as fast\n"
           "                  as the page can (default 60)\n"
           "  keys=T1,T2,...  press a key at these moments of the show (seconds)\n"
           "  no-sound        a silent sound card that keeps real time\n"
           "\n"
           "Any key ends the show; the Pause key holds it until the next key.\n";
}

}  // namespace zdemo
