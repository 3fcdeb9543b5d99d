/*
 * Builds complete demo directories out of generated data and hands their paths to the tests.
 * Write_Mini_Show writes the full set of files, and Write_Short_Show runs it first and then
 * replaces the song. Each accessor keeps a static Show_Dir, so the first call creates and fills a
 * directory, later calls return the same path, and the directory is removed when the program
 * exits. Tests share these directories, so a change one of them makes is seen by those that run
 * after it.
 */
#include "mini_show.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "tools/datafile/datafile_writer.h"
#include "tools/s3m/s3m_writer.h"
#include "support/test_song.h"

namespace zdemo::testing {

namespace {

// The temporary stream closes at the end of the statement, so the bytes are flushed before the
// next step; an existing file is replaced.
void Write(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

void Write_Mini_Show(const std::filesystem::path& dir) {
    tools::Model triangle;
    triangle.points = {{-20, -20, 0}, {20, -20, 0}, {0, 20, 0}, {0, 0, -30}};
    triangle.polygons = {{{0, 2, 1, 0}, 3, 16}};
    tools::Data_File_Writer w;
    w.Add_Model("tri", triangle);
    for (const char* name : {"rp", "rpr", "rpp", "dship"}) {
        tools::Object_Start start;
        start.pos_z = 600;
        w.Add_Object(name, start, "tri");
    }
    std::vector<std::uint8_t> record(768 + 64 * 256);
    for (std::size_t i = 0; i < 768; ++i) record[i] = static_cast<std::uint8_t>(i % 64);
    // 768 is three times 256, so the count starts again at 0 here and each of the 64 blocks of 256
    // bytes runs from 0 to 255.
    for (std::size_t i = 768; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i % 256);
    w.Add_Palette_Record(record);
    Write(dir / "mini.dat", w.Bytes());
    std::ofstream(dir / "datapath.prf", std::ios::binary) << "MINI.DAT^";
    std::vector<std::uint8_t> sky(76800);
    // Each pixel holds its row number: 76800 bytes are 240 rows of 320, so the largest value, 239,
    // fits a byte.
    for (std::size_t i = 0; i < sky.size(); ++i) sky[i] = static_cast<std::uint8_t>(i / 320);
    Write(dir / "sky.raw", sky);
    Write(dir / "splash.raw", sky);

    // Music: one channel, a note every fourth row, orders of 64 rows at
    // speed 6 and 125 BPM (7.68 s each), so the first scene lasts 15 s.
    namespace s3m = tools::s3m;
    s3m::Sample tone;
    tone.name = "tone";
    for (int i = 0; i < 4000; ++i) tone.data.push_back(static_cast<std::uint8_t>(128 + (i % 40 < 20 ? 40 : -40)));
    s3m::Song song = One_Tone_Song("mini show", tone, false);
    s3m::Pattern& p = song.patterns[0];
    for (int row = 0; row < s3m::Rows_Per_Pattern; row += 4) {
        // The rows 0, 4, 8, 12 and so on give semitones 0, 4, 8 and then 0 again.
        p.rows[static_cast<std::size_t>(row)][0].note = s3m::Note(4, row % 12);
        p.rows[static_cast<std::size_t>(row)][0].instrument = 1;
    }
    song.orders.assign(20, 0);
    Write(dir / "sound.s3m", s3m::Write_S3m(song));
}

namespace {

// A temporary demo directory, filled by `write` and removed at the end.
struct Show_Dir {
    std::string path;
    explicit Show_Dir(void (*write)(const std::filesystem::path&)) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zdemo-show-XXXXXX").string();
        // mkdtemp writes the real name over the X's in place, so path is taken from tmpl after the
        // call.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
        write(path);
    }
    ~Show_Dir() {
        std::error_code ec;
        // The error_code form reports a failed removal without throwing, which a destructor must
        // not do.
        std::filesystem::remove_all(path, ec);
    }
};

void Write_Short_Show(const std::filesystem::path& dir) {
    // This has to come first, since it writes a sound.s3m of its own that the last line here
    // replaces.
    Write_Mini_Show(dir);
    namespace s3m = tools::s3m;
    s3m::Song song;
    song.title = "short show";
    song.channels = 2;
    song.initial_speed = 3;
    s3m::Sample tone;
    tone.name = "tone";
    for (int i = 0; i < 2000; ++i) tone.data.push_back(static_cast<std::uint8_t>(128 + (i % 50 < 25 ? 60 : -60)));
    tone.loop = true;
    // 2000 samples are 40 whole periods of 50, so the loop joins without a jump in the wave.
    tone.loop_end = 2000;
    song.samples.push_back(tone);
    s3m::Pattern one_row;
    one_row.rows[0][0] = {s3m::Note(4, 0), 1, 64, 0, 0};
    // Command C is the pattern break: it moves to the next order after this row, so a pattern
    // lasts one row instead of 64.
    one_row.rows[0][1] = {s3m::No_Note, 0, s3m::No_Volume, s3m::Command('C'), 0};
    song.patterns = {one_row};
    song.orders.assign(21, 0);
    Write(dir / "sound.s3m", s3m::Write_S3m(song));
}

}  // namespace

const std::string& Mini_Show_Dir() {
    static const Show_Dir dir(Write_Mini_Show);
    return dir.path;
}

const std::string& Short_Show_Dir() {
    static const Show_Dir dir(Write_Short_Show);
    return dir.path;
}

Program_Options Waiting_For_A_Key(std::vector<std::string> args) {
    args.insert(args.end(), {"--memory", "20000"});
    Program_Options o = Unattended(std::move(args));
    o.cwd = Mini_Show_Dir();
    return o;
}

}  // namespace zdemo::testing
