// The end request (what a signal or a closed window makes of it) in each
// state of the show, on the virtual clock, where the show's state can be
// looked at: the run leaves at once, from that state (a wait on the music
// ends and the next scene's first poll sees the request), with the music
// stopped and the audio closed, the display in text mode and the closing
// line last. The real program's ways out are in ways_out_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "data/data_rig.h"
#include "fault_show.h"
#include "support/environment.h"

namespace zdemo::testing {
namespace {

const std::string Closing(Closing_Line);
const std::string Path_Line = "Data file: FAULTS.DAT";
constexpr Sample_Time One_Frame = Audio_Rate_Hz / 60;
// A wait on the music looks once per player tick (20 ms at 125 BPM).
constexpr Sample_Time One_Tick = 960;

struct Case {
    const char* what;
    std::vector<double> orders;
    std::function<void(Demo_Files&)> spoil;
    Sample_Time end_at;
    Script_State requested_in;  // the state when the end is asked for
    Script_State left_from;     // the state Common_Exit is taken from
    std::function<std::string(const Demo_Files&)> console;
    Sample_Time left_by;  // the run has ended no later than this
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

std::string Loaded(const Demo_Files& f) { return Start_Up_Lines(f.module, "faults") + Path_Line; }

std::vector<double> Ending_Orders() {
    std::vector<double> t(20, 0.06);
    t[16] = 8;
    t[18] = 30;
    return t;
}

const Case Cases[] = {
    {"text mode message", {30},
     [](Demo_Files& f) {
         tools::Data_File_Writer w;
         w.Add_Object("rp", {}, "nothing");
         f.data_file = w.Bytes();
     },
     Seconds(3), Script_State::Start_Up, Script_State::Start_Up,
     [](const Demo_Files& f) { return Loaded(f) + Printed(Message::Model_Not_Found) + Closing; }, Seconds(3)},
    // The message waits until the request, then the set-up goes on and the
    // first frame's poll sees the request.
    {"Mode X message", {30}, [](Demo_Files& f) { f.sky.clear(); }, Seconds(3), Script_State::Set_Up,
     Script_State::Scene_1,
     [](const Demo_Files& f) { return Loaded(f) + Printed(Message::Unexpected_Eof) + Closing; },
     Seconds(3) + 2 * One_Frame},
    {"frames", {30}, [](Demo_Files&) {}, Seconds(1), Script_State::Scene_1, Script_State::Scene_1,
     [](const Demo_Files& f) { return Loaded(f) + Closing; }, Seconds(1) + One_Frame},
    {"music wait", {0.06, 0.06, 0.06, 30, 30}, [](Demo_Files&) {}, Seconds(10), Script_State::Transition_4_To_5,
     Script_State::Scene_5,
     [](const Demo_Files& f) { return Loaded(f) + Closing; }, Seconds(10) + One_Tick + One_Frame},
    {"ending", Ending_Orders(), [](Demo_Files&) {}, Seconds(20), Script_State::Ending, Script_State::Ending,
     [](const Demo_Files& f) { return Loaded(f) + Closing; }, Seconds(20) + One_Tick},
};

class End_Request : public ::testing::TestWithParam<Case> {};

TEST_P(End_Request, LeavesFromItsStateWithTheMusicStopped) {
    const Case& c = GetParam();
    Scrub_Sound_Card_Settings();
    Scratch_Dir dir;
    Demo_Files files = Default_Files(c.orders);
    c.spoil(files);
    Write_Demo_Dir(dir.Path(), files);
    Show s;
    std::optional<Script_State> requested_in;
    Bounded_Clock clock({}, c.end_at, [&] { requested_in = s.d().driver.state; });
    clock.Request_End_At(c.end_at);
    s.pc->host = &clock;
    EXPECT_EQ(s.Run(), 0);
    Close_Pushed_Files(s.d());
    EXPECT_EQ(requested_in, c.requested_in);
    EXPECT_EQ(s.d().driver.state, c.left_from);
    EXPECT_GE(clock.Now(), c.end_at) << "the run ended before the request";
    EXPECT_LE(clock.Now(), c.left_by) << "the run did not end at once";
    EXPECT_EQ(s.Transcript(), c.console(files));
    EXPECT_FALSE(s.d().music.initialised) << "the music was not shut down";
    EXPECT_EQ(clock.Audio(), nullptr) << "the audio was not closed";
    EXPECT_EQ(s.pc->vga.bios_mode, Text_Mode);
}

INSTANTIATE_TEST_SUITE_P(States, End_Request, ::testing::ValuesIn(Cases), Name_From_What());

}  // namespace
}  // namespace zdemo::testing
