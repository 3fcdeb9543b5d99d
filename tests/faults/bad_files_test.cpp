// Hand-made bad files, each in an otherwise good demo directory, through the
// whole show on the virtual clock: the exact console of the run, from the
// first line to the closing one.
//
// The data file's over-limit cases and a model with an index past its points
// are in tests/data (startup_data_test.cpp, loader_test.cpp), a module of 0
// bytes and one cut short in tests/music (music_test.cpp); this table adds
// what they leave out: counts larger than what follows them, pictures of 0
// and 76,801 bytes, and module headers that are broken where they stand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "data/data_rig.h"
#include "fault_show.h"
#include "support/environment.h"

namespace zdemo::testing {
namespace {

// Long enough that the scripted keys end the show in scene 1.
const std::vector<double> Scene_1_Orders = {30, 30, 30};
// Every order short but the one the script spends scenes 3 to 7 in, so that
// the ending comes within a few seconds of show time.
std::vector<double> Whole_Show_Orders() {
    std::vector<double> t(20, 0.1);
    t[16] = 8;
    t[18] = 1;
    return t;
}

const std::string Eof = Printed(Message::Unexpected_Eof);
const std::string Closing(Closing_Line);
const std::string Path_Line = "Data file: FAULTS.DAT";

struct Case {
    const char* what;
    std::vector<double> orders;
    std::function<void(Demo_Files&)> spoil;
    std::vector<Sample_Time> keys;
    // The whole console, given the files as written.
    std::function<std::string(const Demo_Files&)> console;
    // Further checks on the show's state after the run.
    std::function<void(Demo&, const Demo_Files&)> check = [](Demo&, const Demo_Files&) {};
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class Bad_Files : public ::testing::TestWithParam<Case> {};

TEST_P(Bad_Files, GiveTheirExactConsole) {
    const Case& c = GetParam();
    Scrub_Sound_Card_Settings();
    Scratch_Dir dir;
    Demo_Files files = Default_Files(c.orders);
    c.spoil(files);
    Write_Demo_Dir(dir.Path(), files);
    Show s;
    Bounded_Clock clock(c.keys);
    s.pc->host = &clock;
    EXPECT_EQ(s.Run(), 0);
    EXPECT_LT(clock.Now(), Bounded_Clock::Limit) << "the run did not end by itself";
    Close_Pushed_Files(s.d());
    EXPECT_EQ(s.Transcript(), c.console(files));
    c.check(s.d(), files);
}

// The start-up and the data file's line, as every case that loads prints
// them.
std::string Loaded(const Demo_Files& f) { return Start_Up_Lines(f.module, "faults") + Path_Line; }

// A module whose title and "SCRM" stand where they belong, so that the title
// line is printed, but which libxmp refuses.
std::string Refused_Module(const std::string& title) {
    std::string padded = title;
    padded.resize(28, '\0');
    return Card_Lines() + Decimal(1) + "\r\n" + padded + " S3M did not load.\r\n" + Closing;
}

void Set_U16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void Expect_Background(Demo& d, const Bytes& picture) {
    ASSERT_EQ(d.background.size(), 76800u);
    EXPECT_TRUE(std::equal(d.background.begin(), d.background.end(), picture.begin()));
}

const Case Cases[] = {
    // Data: three more entries than the directory holds. Each is read past
    // the end, in each pass, and takes the bytes of the read before: in
    // pass 1 the palette record's entry again (type 3, passed over), in
    // pass 2 the shade table's last chunk, whose byte 8 is 18 (no type).
    {"directory count past the directory", Scene_1_Orders,
     [](Demo_Files& f) {
         Set_U16(f.data_file, 4, static_cast<std::uint16_t>(Get_U16(f.data_file.data() + 4) + 3));
     },
     // Each message takes a key; the seventh ends the show.
     {Seconds(1), Seconds(2), Seconds(3), Seconds(4), Seconds(5), Seconds(6), Seconds(7)}, [](const Demo_Files& f) { return Loaded(f) + Repeat(Eof, 6) + Closing; }},
    // Data: a model whose polygon count runs past its payload; the loader
    // refuses it.
    {"polygon count past the model", Scene_1_Orders,
     [](Demo_Files& f) {
         const std::size_t model = 6;  // the writer puts the first payload after the header
         Set_U16(f.data_file, model + 2, 7);
     },
     {Seconds(1)},
     [](const Demo_Files& f) { return Loaded(f) + Printed(Message::Bad_Model) + Closing; }},
    // Pictures. An empty sky shows the EOF message from Mode-X, which takes
    // the first key; the second ends the show in scene 1.
    {"sky of 0 bytes", Scene_1_Orders, [](Demo_Files& f) { f.sky.clear(); }, {Seconds(1), Seconds(2)},
     [](const Demo_Files& f) { return Loaded(f) + Eof + Closing; }},
    // One byte too many: the picture is the first 76,800, and nothing is said.
    {"sky of 76801 bytes", Scene_1_Orders,
     [](Demo_Files& f) {
         f.sky = Pattern(76801, 3);
     },
     {Seconds(1)}, [](const Demo_Files& f) { return Loaded(f) + Closing; },
     [](Demo& d, const Demo_Files& f) { Expect_Background(d, f.sky); }},
    // The closing picture, in the ending: the EOF message's key wait ends at
    // once (no key can come), and the show waits for order 19.
    {"splash of 0 bytes", Whole_Show_Orders(), [](Demo_Files& f) { f.splash.clear(); }, {},
     [](const Demo_Files& f) { return Loaded(f) + Eof + Closing; },
     [](Demo& d, const Demo_Files&) { EXPECT_EQ(d.driver.state, Script_State::Ending); }},
    {"splash of 76801 bytes", Whole_Show_Orders(), [](Demo_Files& f) { f.splash = Pattern(76801, 5); }, {},
     [](const Demo_Files& f) { return Loaded(f) + Closing; },
     [](Demo& d, const Demo_Files& f) {
         EXPECT_EQ(d.driver.state, Script_State::Ending);
         Expect_Background(d, f.splash);
     }},
    // Modules with a broken header: libxmp takes none of them.
    {"module order count past the file", Scene_1_Orders, [](Demo_Files& f) { Set_U16(f.module, 0x20, 300); }, {},
     [](const Demo_Files&) { return Refused_Module("faults"); }},
    {"module pattern pointer past the file", Scene_1_Orders,
     [](Demo_Files& f) {
         const std::size_t orders = Get_U16(f.module.data() + 0x20);
         const std::size_t samples = Get_U16(f.module.data() + 0x22);
         Set_U16(f.module, 0x60 + orders + 2 * samples, 0xFFFF);
     },
     {}, [](const Demo_Files&) { return Refused_Module("faults"); }},
    {"module file type not a module", Scene_1_Orders, [](Demo_Files& f) { f.module[0x1D] = 0x99; }, {},
     [](const Demo_Files&) { return Refused_Module("faults"); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, Bad_Files, ::testing::ValuesIn(Cases), Name_From_What());

}  // namespace
}  // namespace zdemo::testing
