// The real program under an address-space limit, headless: whatever can no
// longer be had (a thread, an area, the module's memory), the run ends the
// show's own way. Below the show it is a host error (exit 2, one line on
// standard error); from the show on, the closing line comes last and the
// exit code is 0. Never an abort, never a sanitizer's report (the program
// run here is built without them: they cannot start under such a limit).
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "moments.h"

namespace zdemo::testing {
namespace {

using namespace std::chrono_literals;

constexpr unsigned long long Mib = 1024 * 1024;


bool Ends_With(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

struct Limit_Case {
    unsigned long long mib;
    bool no_sound;
};

void PrintTo(const Limit_Case& c, std::ostream* os) {
    *os << c.mib << " MiB" << (c.no_sound ? ", --no-sound" : ", the dummy audio driver");
}

class Memory_Limit : public ::testing::TestWithParam<Limit_Case> {};

TEST_P(Memory_Limit, EndsWithTheClosingLineOrAHostError) {
    const Limit_Case c = GetParam();
    Scratch_Dir dir;
    Write_Demo_Dir(dir.Path(), Default_Files({30, 30, 30}));
    // A key at time 0 ends the show at its first look at the keyboard, or
    // ends the key wait of a message.
    std::vector<std::string> args = {"--headless", "--dir", dir.Path().string(), "--keys", "0"};
    if (c.no_sound) args.push_back("--no-sound");
    const std::string full = [&] {
        Running_Program program(args, {}, -1, std::nullopt, ZDEMO_PLAIN_BINARY);
        return program.Finish(60s).out;
    }();
    ASSERT_TRUE(Ends_With(full, Closing_Line)) << full;
    const std::string full_start = full.substr(0, full.size() - Closing_Line.size());

    Running_Program program(args, {}, -1, std::nullopt, ZDEMO_PLAIN_BINARY, c.mib * Mib);
    const Program_Result r = program.Finish(60s);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.signal, 0) << strsignal(r.signal) << "\n" << r.err;
    if (r.exit_code == 127 && r.out.empty() && r.err.find("error while loading shared libraries") != std::string::npos) {
        // The dynamic loader's own refusal, before any code of zdemo runs.
        std::cout << "[ NOTE     ] " << c.mib << " MiB do not hold the shared libraries\n";
        return;
    }
    if (r.exit_code == 2) {
        // A host error before the show: nothing on standard output.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("zdemo: ", 0), 0u) << r.err;
        return;
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(Ends_With(r.out, Closing_Line)) << r.out;
    EXPECT_EQ(r.out.find(Closing_Line), r.out.size() - Closing_Line.size()) << "the closing line came twice";
    // What came before the closing line is the start-up of an unlimited
    // run, cut where something could not be had, perhaps with the show's
    // message for it.
    std::string start = r.out.substr(0, r.out.size() - Closing_Line.size());
    constexpr std::array<std::string_view, 3> Messages = {"Starplayer failed to init.\r\n", "S3M did not load.\r\n",
                                                          "I refuse to work just because."};
    std::string_view message;
    for (std::string_view m : Messages)
        if (Ends_With(start, m) && !Ends_With(full_start, m)) message = m;
    start.resize(start.size() - message.size());
    std::cout << "[ NOTE     ] " << c.mib << " MiB: " << start.size() << " of " << full_start.size()
              << " bytes of the start-up, then " << (message.empty() ? "the closing line" : std::string(message))
              << (r.err.empty() ? "" : "; " + r.err.substr(0, r.err.find('\n'))) << "\n";
    EXPECT_EQ(full_start.substr(0, start.size()), start) << "not the start-up of an unlimited run:\n" << r.out;
    if (message == Messages[2]) {
        // The refusal is for an area whose "Allocated" line is not printed:
        // never after the fourth (the heap's), which no area follows.
        std::size_t lines = 0;
        for (std::size_t at = start.find("Allocated "); at != std::string::npos; at = start.find("Allocated ", at + 1))
            ++lines;
        EXPECT_LT(lines, 4u) << r.out;
    }
}

std::vector<Limit_Case> Every_Limit() {
    std::vector<Limit_Case> all;
    for (unsigned long long mib : {24, 26, 28, 30, 32, 34, 36, 40, 64})
        for (bool no_sound : {true, false}) all.push_back({mib, no_sound});
    return all;
}

std::string Limit_Name(const ::testing::TestParamInfo<Limit_Case>& info) {
    return std::to_string(info.param.mib) + "MiB" + (info.param.no_sound ? "_no_sound" : "_dummy_audio");
}

INSTANTIATE_TEST_SUITE_P(Limits, Memory_Limit, ::testing::ValuesIn(Every_Limit()), Limit_Name);

}  // namespace
}  // namespace zdemo::testing
