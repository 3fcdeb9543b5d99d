// A host that fails under the show: memory it cannot give for an area the
// extender granted, and exceptions thrown into the show from the host's
// calls. Each ends the show the way Common_Exit ends it, on the virtual
// clock: the music off, text mode, the closing line, exit code 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <system_error>

#include "data/data_rig.h"
#include "fault_show.h"
#include "support/environment.h"

namespace zdemo::testing {
namespace {

const std::string Closing(Closing_Line);
const std::string Refusal = "I refuse to work just because.";

// The four blocks in the start-up's order, by the bytes the host gives.
constexpr std::uint64_t Area_Bytes[3] = {76800, 307200, 556006};

class Host_Memory : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        Scrub_Sound_Card_Settings();
    }
    Scratch_Dir dir;
};

// The start-up lines up to the `area`th "Allocated" line (0 for the first).
std::string Until_Area(const std::string& lines, int area) {
    std::size_t at = 0;
    for (int i = 0; i <= area; ++i) at = lines.find("Allocated ", i == 0 ? 0 : at + 1);
    return lines.substr(0, at);
}

TEST_P(Host_Memory, AnAreaTheHostCannotGiveIsRefusedBeforeItsLine) {
    const int area = GetParam();
    const Demo_Files files = Default_Files({30});
    Write_Demo_Dir(dir.Path(), files);
    Show s;
    Bounded_Clock clock;
    s.pc->host = &clock;
    // The areas before this one fit; this one is a byte short (the heap's
    // size is known only once the three blocks are taken).
    std::uint64_t before = 0;
    for (int i = 0; i < area; ++i) before += Area_Bytes[i];
    const std::uint64_t heap = ((Extender::Default_Pool_Bytes - files.module.size() - 76800 - 307200 - 556006) &
                                ~std::uint64_t{0xFFF}) - 1;
    const std::uint64_t size = area < 3 ? Area_Bytes[area] : heap;
    s.pc->extender.host_bytes_left = before + size - 1;
    EXPECT_EQ(s.Run(), 0);
    Close_Pushed_Files(s.d());
    const std::string lines = Start_Up_Lines(files.module, "faults");
    // No "Allocated" line for the area that could not be had, as when the
    // extender itself refuses.
    EXPECT_EQ(s.Transcript(), Until_Area(lines, area) + Refusal + Closing);
    EXPECT_EQ(s.pc->vga.Kind(), Display_Kind::Text);
    EXPECT_STREQ(Show_Fault(s.d()), "");
}

INSTANTIATE_TEST_SUITE_P(Areas, Host_Memory, ::testing::Values(0, 1, 2, 3));

TEST_F(Host_Memory, EveryAreaTheHostCanGiveIsTaken) {
    const Demo_Files files = Default_Files({30});
    Write_Demo_Dir(dir.Path(), files);
    Show s;
    Bounded_Clock clock({Seconds(1)});
    s.pc->host = &clock;
    const std::uint64_t heap = ((Extender::Default_Pool_Bytes - files.module.size() - 76800 - 307200 - 556006) &
                                ~std::uint64_t{0xFFF}) - 1;
    s.pc->extender.host_bytes_left = 76800 + 307200 + 556006 + heap;
    EXPECT_EQ(s.Run(), 0);
    Close_Pushed_Files(s.d());
    EXPECT_EQ(s.Transcript().find(Refusal), std::string::npos);
    EXPECT_NE(s.Transcript().find(Start_Up_Lines(files.module, "faults")), std::string::npos);
    EXPECT_EQ(s.pc->extender.host_bytes_left, 0u);
}

// Where the host throws, and what.
enum class Place { Open_Audio, Frames, Close_Audio };
enum class Kind { Bad_Alloc, System_Error, Not_A_Std_Exception };

struct Throw_Case {
    Place place;
    Kind kind;
};

void PrintTo(const Throw_Case& c, std::ostream* os) {
    const char* places[] = {"opening the audio", "the frames", "closing the audio"};
    const char* kinds[] = {"std::bad_alloc", "std::system_error", "an int"};
    *os << kinds[static_cast<int>(c.kind)] << " from " << places[static_cast<int>(c.place)];
}

[[noreturn]] void Throw(Kind kind) {
    switch (kind) {
        case Kind::Bad_Alloc: throw std::bad_alloc();
        case Kind::System_Error: throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        case Kind::Not_A_Std_Exception: throw 7;
    }
    std::abort();
}

// The virtual clock, with one of its calls throwing once.
class Throwing_Clock : public Bounded_Clock {
public:
    explicit Throwing_Clock(Throw_Case c) : c_(c) {}
    bool Open_Audio(Audio_Source& source) override {
        if (c_.place == Place::Open_Audio) Throw(c_.kind);
        return Bounded_Clock::Open_Audio(source);
    }
    void Sleep_Until(Pc& pc, Sample_Time t) override {
        // Half a second into the show, in scene 1's frames.
        if (c_.place == Place::Frames && Now() >= Seconds(1) / 2 && !thrown_) {
            thrown_ = true;
            Throw(c_.kind);
        }
        Bounded_Clock::Sleep_Until(pc, t);
    }
    void Close_Audio() override {
        Bounded_Clock::Close_Audio();
        if (c_.place == Place::Close_Audio && !thrown_) {
            thrown_ = true;
            Throw(c_.kind);
        }
    }
    bool thrown_ = false;

private:
    Throw_Case c_;
};

class Host_Throws : public ::testing::TestWithParam<Throw_Case> {
protected:
    void SetUp() override {
        Scrub_Sound_Card_Settings();
    }
    Scratch_Dir dir;
};

TEST_P(Host_Throws, TheShowEndsItsOwnWayWithTheClosingLine) {
    const Throw_Case c = GetParam();
    const Demo_Files files = Default_Files({30});
    Write_Demo_Dir(dir.Path(), files);
    Show s;
    Throwing_Clock clock(c);
    s.pc->host = &clock;
    if (c.place == Place::Close_Audio) clock.Request_End_At(Seconds(1));
    EXPECT_EQ(s.Run(), 0);
    Close_Pushed_Files(s.d());
    const std::string& t = s.Transcript();
    ASSERT_GE(t.size(), Closing.size());
    EXPECT_EQ(t.substr(t.size() - Closing.size()), Closing);
    EXPECT_EQ(t.find(Closing), t.size() - Closing.size()) << "the closing line came twice";
    EXPECT_EQ(s.pc->vga.Kind(), Display_Kind::Text);
    if (c.place != Place::Close_Audio) {
        EXPECT_EQ(s.d().music.player, nullptr) << "the music was not shut down";
    }
    EXPECT_EQ(clock.Audio(), nullptr) << "the audio was not closed";
    EXPECT_STRNE(Show_Fault(s.d()), "") << "the fault is not told";
    EXPECT_LT(clock.Now(), Bounded_Clock::Limit);
    switch (c.place) {
        case Place::Open_Audio:
            // Before anything was printed.
            EXPECT_EQ(t, Closing);
            break;
        case Place::Frames:
            EXPECT_EQ(t, Start_Up_Lines(files.module, "faults") + "Data file: FAULTS.DAT" + Closing);
            EXPECT_LT(clock.Now(), Seconds(1));
            break;
        case Place::Close_Audio:
            EXPECT_TRUE(clock.thrown_);
            break;
    }
}

std::vector<Throw_Case> Every_Throw() {
    std::vector<Throw_Case> all;
    for (Place p : {Place::Open_Audio, Place::Frames, Place::Close_Audio})
        for (Kind k : {Kind::Bad_Alloc, Kind::System_Error, Kind::Not_A_Std_Exception}) all.push_back({p, k});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Places, Host_Throws, ::testing::ValuesIn(Every_Throw()));

}  // namespace
}  // namespace zdemo::testing
