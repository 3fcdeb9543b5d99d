/*
 * Builds the files of a small working demo in memory, writes them to a directory and predicts the
 * console text that a run with them prints. Tests take a Demo_Files from Default_Files, spoil one
 * part and pass it to Write_Demo_Dir before the run. The expected text is then put together from
 * the same module bytes, because the module's size decides the free memory and the heap.
 * Bounded_Clock drives such a run and makes sure that it ends.
 */
#include "fault_show.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "build_info.h"
#include "data/data.h"
#include "support/show_fixture.h"
#include "support/cube_model.h"
#include "support/test_song.h"

namespace zdemo::testing {

namespace s3m = tools::s3m;

namespace {

constexpr double Tick_Seconds = 2.5 / 125;  // a tick at 125 BPM
// At 125 BPM a row of 31 ticks lasts 0.62 s, so a pattern of 64 rows can reach 39.68 s, against
// 1.28 s at one tick a row.
constexpr std::uint8_t Slow_Speed = 31;
constexpr int Rows = s3m::Rows_Per_Pattern;



void Write_File(const std::filesystem::path& p, const Bytes& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// Makes one pattern per order and fits its length to the wanted seconds by choosing the speed and
// the number of rows. The times are rounded to whole rows: 30 s gives 48 slow rows, 29.76 s, and
// 0.06 s gives 3 fast ones.
Bytes Timed_Module(const std::vector<double>& order_seconds, const std::string& title) {
    s3m::Song song;
    song.title = title;
    song.channels = 3;  // notes and speeds, the tempo, the breaks
    // The song's first row is one tick at 255 BPM, shorter than a frame, as
    // the show's music has it: the scene script was timed with the 254 that
    // the player reports during that row.
    song.initial_speed = 1;
    song.initial_tempo = 255;
    song.samples.push_back(Square_Tone(100, 156));
    for (std::size_t i = 0; i < order_seconds.size(); ++i) {
        const double t = order_seconds[i];
        const bool slow = t > Rows * Tick_Seconds;
        const double row_seconds = slow ? Slow_Speed * Tick_Seconds : Tick_Seconds;
        const int first = i == 0 ? 1 : 0;  // the row of the speed and tempo
        // At least one row is kept even for a time of 0. The first pattern has its short opening
        // row on top, so one row less is left for the timed part.
        const int rows = std::clamp(static_cast<int>(std::lround(t / row_seconds)), 1, Rows - first) + first;
        s3m::Pattern p;
        s3m::Cell& start = p.rows[static_cast<std::size_t>(first)][0];
        start.note = s3m::Note(4, static_cast<int>(i % 12));
        start.instrument = 1;
        // Each pattern sets its own speed, so that the orders may follow in
        // any order; the first sets the tempo after its short row.
        start.command = s3m::Command('A');
        start.info = slow ? Slow_Speed : 1;
        if (first) {
            s3m::Cell& tempo = p.rows[1][1];
            tempo.command = s3m::Command('T');
            tempo.info = 125;
        }
        // A shorter pattern breaks to row 0 of the next order on its last row. The break has its
        // own channel because a cell holds one command, and that row may also carry the speed and
        // the tempo.
        if (rows < Rows) {
            s3m::Cell& last = p.rows[static_cast<std::size_t>(rows - 1)][2];
            last.command = s3m::Command('C');
            last.info = 0;
        }
        song.patterns.push_back(p);
        song.orders.push_back(static_cast<std::uint8_t>(i));
    }
    return s3m::Write_S3m(song);
}

// The model must be added first: a test in bad_files_test.cpp spoils its polygon count at a fixed
// offset just after the header. All four objects share that one model.
Bytes Fault_Data_File() {
    tools::Data_File_Writer w;
    w.Add_Model("cube", Cube(20, 10));
    w.Add_Object("rp", {0, 0, 0, 0, 0, 0, 300, 1}, "cube");
    w.Add_Object("dship", {0, 0, 0, 0, 0, -40, 200, 0}, "cube");
    w.Add_Object("rpr", {0, 0, 0, 0, 0, 0, 800, 0}, "cube");
    w.Add_Object("rpp", {0, 0, 0, 0, 0, 0, 800, 0}, "cube");
    Bytes record(Palette_Record_Bytes, 0);
    for (std::size_t i = 0; i < 768; ++i) record[i] = static_cast<std::uint8_t>(i % 64);
    // Each of the 64 rows maps every colour to itself, so the table leaves colours unchanged
    // whichever row is used.
    for (std::size_t r = 0; r < 64; ++r)
        for (std::size_t c = 0; c < 256; ++c) record[768 + 256 * r + c] = static_cast<std::uint8_t>(c);
    w.Add_Palette_Record(record);
    return w.Bytes();
}

Demo_Files Default_Files(const std::vector<double>& order_seconds) {
    Demo_Files f;
    f.data_file = Fault_Data_File();
    f.module = Timed_Module(order_seconds);
    return f;
}

void Write_Demo_Dir(const std::filesystem::path& dir, const Demo_Files& files) {
    std::filesystem::create_directories(dir);
    // The '^' ends the path and is not part of the name; what stands before it must match the file
    // written next.
    Write_File(dir / "datapath.prf", Bytes{'F', 'A', 'U', 'L', 'T', 'S', '.', 'D', 'A', 'T', '^'});
    Write_File(dir / "FAULTS.DAT", files.data_file);
    Write_File(dir / "sky.raw", files.sky);
    Write_File(dir / "splash.raw", files.splash);
    Write_File(dir / "sound.s3m", files.module);
}

void Bounded_Clock::Sleep_Until(Pc& pc, Sample_Time t) {
    Virtual_Clock::Sleep_Until(pc, t);
    // A sleep may pass the wanted time, hence the >=. Clearing the action afterwards makes it run
    // once.
    if (action_ && Now() >= action_at_) {
        action_();
        action_ = nullptr;
    }
    // A run that would never finish is asked to end here, so a test fails on its time check
    // instead of hanging.
    if (Now() >= Limit) pc.end_requested = true;
}

std::string Decimal(std::uint32_t v) {
    Show s;
    Print_Decimal(s.d(), v);
    return s.Transcript();
}

// Message texts end at a '$' that is not printed. A text without one would give a null end pointer
// here.
std::string Printed(Message m) {
    const char* t = Message_Text(m);
    return std::string(t, std::strchr(t, '$'));
}

std::string Card_Lines() {
    return "Card type: " + Decimal(2) + "\r\nPort: " + Decimal(0) + "\r\nIRQ: " + Decimal(0) + "\r\nDMA: " +
           Decimal(0) + "\r\n";
}

// Holds for a Show with the default pool only, as the free memory is worked out from
// Default_Pool_Bytes, and the warning about unlikely memory is left out.
std::string Start_Up_Lines(const Bytes& module, const std::string& title) {
    constexpr std::uint32_t Three_Blocks = 76800 + 307200 + 556006;
    const std::uint32_t free_memory = Extender::Default_Pool_Bytes - static_cast<std::uint32_t>(module.size());
    const std::uint32_t heap = ((free_memory - Three_Blocks) & ~0xFFFu) - 1;
    std::string padded = title;
    padded.resize(28, '\0');
    std::string t = Card_Lines();
    t += Decimal(1) + "\r\n";
    t += padded + " S3M loaded\r\n";
    t += "S3M should be playin.This uses 320x240 Mode-X and a Z-Buffer under Pmode 2.51.\r\n";
    t += std::string("Compiled on: ") + ZDEMO_BUILD_DATE + "  " + ZDEMO_BUILD_TIME + "\r\n";
    t += Decimal(free_memory) + " bytes memory free.\r\n";
    for (std::uint32_t size : {76800u, 307200u, 556006u, heap}) t += "Allocated " + Decimal(size) + " bytes\r\n";
    t += "About to load data.\r\n";
    return t;
}

}  // namespace zdemo::testing
