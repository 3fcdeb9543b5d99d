// Writes the fuzz targets' starting corpora with the project's own writers:
// small data files that reach every part of the loader and the renderer,
// data path files, and (where those writers exist) pictures and modules.
//
//   zdemo_fuzz_corpus DIR     writes DIR/<target>/<name> for every target
//
// The same program writes the same bytes on every run; the corpora in the
// repository are its output.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/show_pack.h"
#include "tools/datafile/datafile_writer.h"
#include "tools/modules/module_writers.h"
#include "tools/s3m/s3m_writer.h"
#ifdef ZDEMO_ASSETS_DIR
#include "tools/assets/show_assets.h"
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using zdemo::tools::Data_File_Writer;
using zdemo::tools::Model;
using zdemo::tools::Model_Point;
using zdemo::tools::Model_Polygon;

fs::path Out_Dir;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = Out_Dir / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Write(const std::string& target, const std::string& name, std::string_view text) {
    Write(target, name, Bytes(text.begin(), text.end()));
}

// ---------------------------------------------------------------- models

Model Triangle() { return {{{0, 10, 0}, {10, -10, 0}, {-10, -10, 0}}, {{{0, 1, 2, 0}, 1, 7}}}; }

// A cube of half-size s, faces clockwise seen from outside, each shaded by
// a point `shade` units out along its normal.
Model Cube(std::int16_t s, std::int16_t shade, std::uint8_t colour) {
    Model m;
    const int n[6][3] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (const auto& f : n) {
        const int up[3] = {0, f[1] != 0 ? 0 : 1, f[1] != 0 ? f[1] : 0};
        const int back[3] = {-f[0], -f[1], -f[2]};
        const int right[3] = {up[1] * back[2] - up[2] * back[1], up[2] * back[0] - up[0] * back[2],
                              up[0] * back[1] - up[1] * back[0]};
        const auto base = static_cast<std::uint16_t>(m.points.size());
        const int corners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        for (const auto& c : corners) {
            Model_Point p;
            p.x = static_cast<std::int16_t>(s * (f[0] + c[0] * right[0] + c[1] * up[0]));
            p.y = static_cast<std::int16_t>(s * (f[1] + c[0] * right[1] + c[1] * up[1]));
            p.z = static_cast<std::int16_t>(s * (f[2] + c[0] * right[2] + c[1] * up[2]));
            m.points.push_back(p);
        }
        m.points.push_back({static_cast<std::int16_t>(shade * f[0]), static_cast<std::int16_t>(shade * f[1]),
                            static_cast<std::int16_t>(shade * f[2])});
        m.polygons.push_back({{base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2),
                               static_cast<std::uint16_t>(base + 3)},
                              static_cast<std::uint16_t>(base + 4),
                              colour});
    }
    return m;
}

// A fan of thin triangles that reach far beyond the screen's edges.
Model Spikes() {
    Model m;
    m.points.push_back({0, 0, 0});
    for (int i = 0; i < 8; ++i) {
        const int a = i * 4000 - 16000;
        m.points.push_back({static_cast<std::int16_t>(a), 30000, static_cast<std::int16_t>(-a / 2)});
        m.points.push_back({static_cast<std::int16_t>(a + 3000), -30000, static_cast<std::int16_t>(a / 3)});
    }
    m.points.push_back({0, 0, -40});
    const auto shade = static_cast<std::uint16_t>(m.points.size() - 1);
    for (std::uint16_t i = 0; i < 8; ++i)
        m.polygons.push_back({{0, static_cast<std::uint16_t>(1 + 2 * i), static_cast<std::uint16_t>(2 + 2 * i), 0},
                              shade,
                              static_cast<std::uint8_t>(40 + i)});
    return m;
}

// 768 bytes of palette, or the whole record with its shade table.
Bytes Palette_Record(bool with_shade_table) {
    Bytes r(with_shade_table ? 17152 : 768);
    for (int i = 0; i < 256; ++i) {
        r[static_cast<std::size_t>(i * 3)] = static_cast<std::uint8_t>(i % 64);
        r[static_cast<std::size_t>(i * 3 + 1)] = static_cast<std::uint8_t>((i / 4) % 64);
        r[static_cast<std::size_t>(i * 3 + 2)] = static_cast<std::uint8_t>(63 - i % 64);
    }
    if (with_shade_table)
        for (std::size_t k = 768; k < r.size(); ++k) r[k] = static_cast<std::uint8_t>(((k - 768) % 256 + (k - 768) / 256) & 0xFF);
    return r;
}

void Put_U32(Bytes& file, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get_U32(const Bytes& file, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(file[at + static_cast<std::size_t>(i)]) << (8 * i);
    return v;
}
// Where field `field` of directory entry i lies in a writer's file.
std::size_t Entry_Field(const Bytes& file, std::size_t i, std::size_t field) { return Get_U32(file, 0) + 17 * i + field; }
constexpr std::size_t Field_Offset = 9;
constexpr std::size_t Field_Size = 13;

void Data_Files() {
    {
        // The scene script's four objects over two models, the whole record.
        Data_File_Writer w;
        w.Add_Model("rpmodel", Cube(20, 30, 10));
        w.Add_Model("cube", Cube(25, 30, 20));
        w.Add_Object("rp", {0, 0, 128, 0, 0, 0, 400, 1}, "rpmodel");
        w.Add_Object("dship", {0, 2, 0, 0, 0, -40, 200, 1}, "cube");
        w.Add_Object("rpr", {0, 0, 0, 0, 0, 0, 800, 1}, "cube");
        w.Add_Object("rpp", {0, 0, 0, 0, 0, 0, 800, 1}, "cube");
        w.Add_Palette_Record(Palette_Record(true));
        Write("datafile", "scene.dat", w.Bytes());
    }
    {
        Data_File_Writer w;
        w.Add_Model("tri", Triangle());
        w.Add_Object("t", {0, 0, 0, 0, 0, 0, 256, 1}, "tri");
        w.Add_Palette_Record(Palette_Record(false));
        Write("datafile", "triangle.dat", w.Bytes());
    }
    {
        // Objects close to the viewer, behind it, at the wrapping edges,
        // and one that stands before its model in the directory.
        Data_File_Writer w;
        w.Add_Object("near", {0, 10, 20, 30, 0, 0, 1, 1}, "spikes");
        w.Add_Model("spikes", Spikes());
        w.Add_Model("cube", Cube(60, 30, 5));
        w.Add_Object("behind", {0, 0, 0, 0, 0, 0, -50, 1}, "cube");
        w.Add_Object("edge", {0, 0, 0, 0, 32767, -32768, 32767, 1}, "cube");
        w.Add_Object("zero", {0, 64, 64, 64, 0, 0, 0, 1}, "spikes");
        Write("datafile", "edges.dat", w.Bytes());
    }
    {
        // A shading point farther than 65 units toward the viewer.
        Data_File_Writer w;
        w.Add_Model("bright", Cube(30, 90, 3));
        w.Add_Object("b", {0, 0, 0, 0, 0, 0, 300, 1}, "bright");
        Write("datafile", "bright.dat", w.Bytes());
    }
    {
        // More points than the point list holds, most of them never
        // written: the model's Size runs past the end of the file. The
        // object's Point_Base is what the polygon stage then goes by.
        Data_File_Writer w;
        w.Add_Object("many", {0x2345, 0, 0, 0, 0, 0, 300, 1}, "many");
        w.Add_Model("many", Triangle());
        w.Add_Object("small", {0, 0, 0, 0, 0, 0, 300, 1}, "small");
        w.Add_Model("small", Triangle());
        Bytes file = w.Bytes();
        // Model "many": 7001 points and one polygon, in a Size of 56,020.
        const std::size_t header = Get_U32(file, Entry_Field(file, 1, Field_Offset));
        file[header] = static_cast<std::uint8_t>(7001 & 0xFF);
        file[header + 1] = static_cast<std::uint8_t>(7001 >> 8);
        Put_U32(file, Entry_Field(file, 1, Field_Size), 4 + 8 * 7001 + 12);
        Write("datafile", "budget.dat", file);
    }
    {
        // Entries of other types, a short object payload, two objects of
        // one name, and two palette records.
        Data_File_Writer w;
        w.Add_Model("12345678", Triangle());
        w.Add_Entry("zero", 0, Bytes(12, 1));
        w.Add_Entry("short", 2, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        w.Add_Object("twin", {0, 1, 2, 3, 4, 5, 600, 1}, "12345678");
        w.Add_Object("twin", {0, 3, 2, 1, 5, 4, 700, 1}, "12345678");
        w.Add_Entry("ff", 255, Bytes(3, 2));
        w.Add_Palette_Record(Palette_Record(false));
        w.Add_Palette_Record(Bytes(100, 9));
        Write("datafile", "mixed.dat", w.Bytes());
    }
    {
        Data_File_Writer w;
        for (int i = 0; i < 6; ++i) w.Add_Model("m" + std::to_string(i), Triangle());
        Write("datafile", "six-models.dat", w.Bytes());
    }
    {
        Data_File_Writer w;
        w.Add_Model("tri", Triangle());
        for (int i = 0; i < 11; ++i) w.Add_Object("o" + std::to_string(i), {}, "tri");
        Write("datafile", "eleven-objects.dat", w.Bytes());
    }
    {
        Model m = Triangle();
        m.polygons[0].vertex[2] = 3;
        Data_File_Writer w;
        w.Add_Model("bad", m);
        Write("datafile", "bad-index.dat", w.Bytes());
    }
    Write("datafile", "empty-directory.dat", Data_File_Writer().Bytes());
#ifdef ZDEMO_ASSETS_DIR
    {
        // The show's own data file, as the asset builder makes it.
        namespace assets = zdemo::tools::assets;
        assets::Show_Content content;
        std::vector<std::string> errors;
        if (assets::Make_Show_Content(ZDEMO_ASSETS_DIR, &content, &errors, false)) {
            Write("datafile", "show.dat", assets::Data_File_Bytes(content));
        } else {
            for (const std::string& e : errors) std::fprintf(stderr, "zdemo_fuzz_corpus: %s\n", e.c_str());
            std::exit(1);
        }
    }
#endif
    {
        // Cut inside its directory.
        Data_File_Writer w;
        w.Add_Model("cube", Cube(20, 30, 1));
        w.Add_Object("c", {}, "cube");
        Bytes file = w.Bytes();
        file.resize(file.size() - 20);
        Write("datafile", "cut.dat", file);
    }
}

void Data_Paths() {
    Write("datapath", "plain", "demo.dat^");
    Write("datapath", "dos-path", "DATA\\DEMO.DAT^\r\n");
    Write("datapath", "longest", std::string(126, 'a') + "^");
    Write("datapath", "too-long", std::string(127, 'a'));
    Write("datapath", "caret-first", "^demo.dat^");
    Write("datapath", "dollar", "ab$cd.dat^");
    Write("datapath", "no-caret", "demo.dat\r\n");
    Write("datapath", "empty", "");
    // Names in fuzz_datapath's tree: exact, in other cases, with several
    // variants, a variant only in the directory that sorts after, nested,
    // a file taken for a directory, and the paths that are not plain.
    Write("datapath", "tree-exact", "Data\\Show.Dat^");
    Write("datapath", "tree-case", "data\\show.dat^");
    Write("datapath", "tree-nested", "DATA\\SUB\\DEEP.DAT^");
    Write("datapath", "tree-second-dir", "data\\other.dat^");
    Write("datapath", "tree-top", "zdemo.DAT^");
    Write("datapath", "tree-file-as-dir", "README\\x^");
    Write("datapath", "tree-dots", ".\\Data\\..\\ZDEMO.DAT^");
    Write("datapath", "tree-empty-component", "Data\\\\Show.Dat^");
    Write("datapath", "tree-directory", "data\\sub^");
}

// ---------------------------------------------------------------- pictures

// A picture of n bytes: diagonal bands of every palette index.
Bytes Picture(std::size_t n) {
    Bytes p(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>((i % 320 + i / 320) & 0xFF);
    return p;
}

void Pictures() {
    // Around the sizes that matter: nothing, one byte, one chunk of the
    // bounce buffer and one more, a byte short, exact, a byte over.
    for (std::size_t n : {0u, 1u, 8197u, 8198u, 76799u, 76800u, 76801u})
        Write("picture", "picture-" + std::to_string(n) + ".raw", Picture(n));
}

// ---------------------------------------------------------------- modules

namespace s3m = zdemo::tools::s3m;

s3m::Sample Square(std::uint8_t volume) {
    s3m::Sample smp;
    smp.name = "square";
    for (int i = 0; i < 64; ++i) smp.data.push_back(static_cast<std::uint8_t>(i < 32 ? 80 : 176));
    smp.loop = true;
    smp.loop_end = 64;
    smp.volume = volume;
    return smp;
}

s3m::Sample Noise() {
    s3m::Sample smp;
    smp.name = "noise";
    std::uint32_t x = 12345;
    for (int i = 0; i < 800; ++i) {
        x = x * 1103515245u + 12345u;
        smp.data.push_back(static_cast<std::uint8_t>(128 + (static_cast<int>((x >> 16) & 0x7F) - 64) * (800 - i) / 800));
    }
    smp.volume = 50;
    return smp;
}

s3m::Cell Note_Cell(int octave, int semitone, std::uint8_t instrument, std::uint8_t volume = s3m::No_Volume,
                    char command = 0, std::uint8_t info = 0) {
    s3m::Cell c;
    c.note = s3m::Note(octave, semitone);
    c.instrument = instrument;
    c.volume = volume;
    if (command) c.command = s3m::Command(command);
    c.info = info;
    return c;
}

s3m::Cell Effect_Cell(char command, std::uint8_t info) {
    s3m::Cell c;
    c.command = s3m::Command(command);
    c.info = info;
    return c;
}


// The same kind of song in MOD, MTM, XM and IT, by the module writers.
namespace mw = zdemo::tools::modules;

mw::Sample Signed_Square(std::size_t length, std::uint8_t volume) {
    mw::Sample s;
    s.name = "square";
    for (std::size_t i = 0; i < length; ++i) s.data.push_back(static_cast<std::int8_t>(i % 32 < 16 ? 50 : -50));
    s.loop_start = 0;
    s.loop_length = static_cast<std::uint32_t>(length & ~std::size_t{1});
    s.volume = volume;
    return s;
}

mw::Sample Signed_Noise(std::size_t length) {
    mw::Sample s;
    s.name = "noise";
    std::uint32_t x = 777;
    for (std::size_t i = 0; i < length; ++i) {
        x = x * 1103515245u + 12345u;
        s.data.push_back(static_cast<std::int8_t>(static_cast<int>((x >> 16) & 0xFF) - 128));
    }
    s.volume = 48;
    return s;
}

// Four patterns of notes over `channels` channels with the effects the
// format has: arpeggio, slides, portamento, vibrato, volume slides and
// volumes, speed and tempo, a jump back and a break, and (outside IT)
// ProTracker's extended commands: fine slides, retrigger, note cut and
// delay, pattern loop. `sample_bytes` long samples make a module of about
// that size.
mw::Song Effects_Song(int channels, bool extended, std::size_t sample_bytes, const std::string& title) {
    mw::Song song;
    song.title = title;
    song.channels = channels;
    song.speed = 4;
    song.tempo = 150;
    song.samples = {Signed_Square(std::max<std::size_t>(64, sample_bytes / 2), 40), Signed_Noise(std::max<std::size_t>(200, sample_bytes / 2))};
    struct Fx {
        std::uint8_t effect, param;
    };
    std::vector<Fx> fx = {{mw::effect::Arpeggio, 0x37}, {mw::effect::Porta_Up, 0x08},   {mw::effect::Porta_Down, 0x06},
                          {mw::effect::Tone_Porta, 0x10}, {mw::effect::Vibrato, 0x46},  {mw::effect::Volume_Slide, 0x04},
                          {mw::effect::Volume_Slide, 0x30}, {mw::effect::Set_Volume, 20}, {mw::effect::Speed, 3},
                          {mw::effect::Speed, 0x7D}};
    if (extended)
        fx.insert(fx.end(), {{mw::effect::Extended, 0x12}, {mw::effect::Extended, 0x93}, {mw::effect::Extended, 0xC2},
                             {mw::effect::Extended, 0xD1}, {0x5, 0x02}, {0x6, 0x20}, {0x7, 0x34}, {0x8, 0x40}, {0x9, 0x01}});
    for (int p = 0; p < 4; ++p) {
        mw::Pattern pat;
        pat.cells.resize(static_cast<std::size_t>(pat.rows * channels));
        for (int row = 0; row < pat.rows; row += 2) {
            const int ch = (row / 2 + p) % channels;
            mw::Cell& c = pat.cells[static_cast<std::size_t>(row * channels + ch)];
            c.note = mw::Note(1 + (row / 8 + p) % 3, (row * 5 + p) % 12);
            c.instrument = static_cast<std::uint8_t>(1 + (row / 4) % 2);
            const Fx& f = fx[static_cast<std::size_t>(row / 2 + p * 7) % fx.size()];
            c.effect = f.effect;
            c.param = f.param;
        }
        if (extended && p == 1) {
            // A pattern loop of rows 8 to 15, twice.
            pat.cells[static_cast<std::size_t>(8 * channels + channels - 1)] = {mw::No_Note, 0, mw::No_Volume, mw::effect::Extended, 0x60};
            pat.cells[static_cast<std::size_t>(15 * channels + channels - 1)] = {mw::No_Note, 0, mw::No_Volume, mw::effect::Extended, 0x62};
        }
        if (p == 2) pat.cells[static_cast<std::size_t>(40 * channels)] = {mw::No_Note, 0, mw::No_Volume, mw::effect::Break, 0x08};
        if (p == 3) pat.cells[static_cast<std::size_t>(50 * channels)] = {mw::No_Note, 0, mw::No_Volume, mw::effect::Jump, 0x01};
        song.patterns.push_back(pat);
    }
    song.orders = {0, 1, 2, 3, 1};
    return song;
}

void Other_Format_Modules() {
    Write("module", "song.mod", mw::Write_Mod(Effects_Song(4, true, 2000, "mod song")));
    Write("module", "song-8chn.mod", mw::Write_Mod(Effects_Song(8, true, 1000, "eight channels")));
    Write("module", "song.mtm", mw::Write_Mtm(Effects_Song(6, true, 2000, "mtm song")));
    Write("module", "song.xm", mw::Write_Xm(Effects_Song(8, true, 2000, "xm song")));
    Write("module", "song.it", mw::Write_It(Effects_Song(5, false, 2000, "it song")));
    // As large as the show's module.
    Write("module", "large.xm", mw::Write_Xm(Effects_Song(8, true, 130000, "large xm")));
    Write("module", "large.it", mw::Write_It(Effects_Song(16, false, 130000, "large it")));
}

void Modules() {
    Other_Format_Modules();
    {
        // Four channels, two instruments, the effects the queries follow:
        // volume column, note cut and delay, key-off, break and jump, speed
        // and tempo, a 254 marker and a 255 end in the order list.
        s3m::Song song;
        song.title = "fuzz tune";
        song.channels = 4;
        song.initial_speed = 3;
        song.initial_tempo = 150;
        song.samples = {Square(48), Noise()};
        song.patterns.resize(3);
        for (int row = 0; row < 64; row += 4) {
            song.patterns[0].rows[static_cast<std::size_t>(row)][0] = Note_Cell(4, row % 12, 1, static_cast<std::uint8_t>(row));
            song.patterns[0].rows[static_cast<std::size_t>(row + 2)][1] = Note_Cell(3, 0, 2);
        }
        song.patterns[0].rows[8][0] = Note_Cell(4, 7, 1, s3m::No_Volume, 'S', 0xC2);
        song.patterns[0].rows[12][0] = Note_Cell(4, 9, 1, s3m::No_Volume, 'S', 0xD1);
        song.patterns[0].rows[16][0].note = s3m::Note_Cut;
        song.patterns[0].rows[20][2] = Effect_Cell('A', 2);
        song.patterns[0].rows[24][3] = Effect_Cell('T', 200);
        song.patterns[1].rows[0][0] = Note_Cell(5, 0, 1, 64);
        song.patterns[1].rows[15][2] = Effect_Cell('C', 0x04);
        song.patterns[2].rows[0][0] = Note_Cell(2, 5, 2, 32);
        song.patterns[2].rows[9][1] = Effect_Cell('B', 0);
        song.orders = {0, 254, 1, 2, 255};
        Write("module", "tune.s3m", s3m::Write_S3m(song));
    }
    {
        // The first row shorter than a tick's default: speed 1.
        s3m::Song song;
        song.title = "";
        song.channels = 1;
        song.initial_speed = 1;
        song.initial_tempo = 255;
        song.samples = {Square(64)};
        song.patterns.resize(1);
        song.patterns[0].rows[0][0] = Note_Cell(4, 0, 1);
        song.patterns[0].rows[63][0] = Note_Cell(4, 0, 1, 0);
        song.orders = {0, 0};
        Write("module", "fast.s3m", s3m::Write_S3m(song));
    }
    {
        // A title of all 28 bytes and a song that jumps back forever.
        s3m::Song song;
        song.title = "abcdefghijklmnopqrstuvwxyz01";
        song.channels = 2;
        song.samples = {Square(20)};
        song.patterns.resize(2);
        song.patterns[0].rows[0][0] = Note_Cell(4, 0, 1);
        song.patterns[0].rows[3][1] = Effect_Cell('B', 1);
        song.patterns[1].rows[0][0] = Note_Cell(4, 4, 1);
        song.patterns[1].rows[2][0] = Effect_Cell('B', 0);
        song.orders = {0, 1};
        Write("module", "loop.s3m", s3m::Write_S3m(song));
    }
    {
        // A ProTracker module: 31 instruments, "M.K." at 1080, one pattern
        // of four channels and one short sample.
        Bytes mod(1084 + 1024 + 64, 0);
        const std::string title = "fuzz mod";
        std::copy(title.begin(), title.end(), mod.begin());
        // Instrument 1: 32 words of sample, volume 64, no loop.
        mod[20 + 22] = 0;
        mod[20 + 23] = 32;
        mod[20 + 25] = 64;
        mod[20 + 29] = 1;  // loop length 1 word: no loop
        mod[950] = 1;      // song length
        mod[951] = 127;
        mod[952] = 0;      // order 0: pattern 0
        const std::string sig = "M.K.";
        std::copy(sig.begin(), sig.end(), mod.begin() + 1080);
        // Row 0, channel 0: instrument 1, period 428 (C-2), effect C 40.
        mod[1084] = 0x01;
        mod[1085] = 0xAC;
        mod[1086] = 0x1C;
        mod[1087] = 0x40;
        for (std::size_t i = 0; i < 64; ++i) mod[1084 + 1024 + i] = static_cast<std::uint8_t>(i < 32 ? 0x40 : 0xC0);
        Write("module", "tune.mod", mod);
    }
    {
        // What fuzz_module found: a looped sample whose data the file ends
        // before, played with the invert loop EFF.
        Bytes mod(1084 + 1024, 0);
        const std::string title = "invert loop";
        std::copy(title.begin(), title.end(), mod.begin());
        mod[20 + 22] = 1000 >> 8;
        mod[20 + 23] = 1000 & 0xFF;
        mod[20 + 25] = 64;
        mod[20 + 28] = 500 >> 8;
        mod[20 + 29] = 500 & 0xFF;
        mod[950] = 1;
        mod[951] = 127;
        const std::string sig = "M.K.";
        std::copy(sig.begin(), sig.end(), mod.begin() + 1080);
        mod[1084] = 0x01;
        mod[1085] = 0xAC;
        mod[1086] = 0x1E;
        mod[1087] = 0xFF;
        Write("module", "invert-loop.mod", mod);
    }
    Write("module", "empty", Bytes{});
    {
        // "SCRM" where it belongs, then nothing: a header cut short.
        Bytes head = s3m::Write_S3m([] {
            s3m::Song song;
            song.title = "cut";
            song.samples = {Square(64)};
            song.patterns.resize(1);
            song.orders = {0};
            return song;
        }());
        head.resize(0x60);
        Write("module", "cut-header.s3m", head);
    }
}


// ---------------------------------------------------------------- whole shows

// A module that reaches every order position the scene script waits for
// within a second or two: 20 orders, each a few rows at speed 1 and a fast
// tempo, ended by a pattern break, with a note on every row.
Bytes Quick_Module(int rows_per_order) {
    s3m::Song song;
    song.title = "quick show";
    song.channels = 3;
    song.initial_speed = 1;
    song.initial_tempo = 255;
    song.samples = {Square(64), Noise()};
    for (int i = 0; i < 20; ++i) {
        s3m::Pattern p;
        for (int r = 0; r < rows_per_order; ++r)
            p.rows[static_cast<std::size_t>(r)][0] = Note_Cell(4, (i + r) % 12, static_cast<std::uint8_t>(1 + (r & 1)),
                                                             static_cast<std::uint8_t>(16 + 3 * r % 48));
        p.rows[static_cast<std::size_t>(rows_per_order - 1)][2] = Effect_Cell('C', 0);
        song.patterns.push_back(p);
        song.orders.push_back(static_cast<std::uint8_t>(i));
    }
    song.orders.push_back(255);
    return s3m::Write_S3m(song);
}

// The script's four objects over two small models, with a palette record.
Bytes Scene_Data_File(bool with_rpp) {
    Data_File_Writer w;
    w.Add_Model("rpmodel", Cube(20, 30, 10));
    w.Add_Model("cube", Cube(25, 30, 20));
    w.Add_Object("rp", {0, 0, 0, 0, 0, 0, 300, 1}, "rpmodel");
    w.Add_Object("dship", {0, 0, 0, 0, 0, -40, 200, 0}, "cube");
    w.Add_Object("rpr", {0, 0, 0, 0, 0, 0, 800, 0}, "cube");
    if (with_rpp) w.Add_Object("rpp", {0, 0, 0, 0, 0, 0, 800, 0}, "cube");
    w.Add_Palette_Record(Palette_Record(true));
    return w.Bytes();
}

zdemo::fuzz::Pack_File Text_File(const std::string& name, std::string_view text) {
    return {name, Bytes(text.begin(), text.end())};
}

void Shows() {
    using zdemo::fuzz::Pack;
    using zdemo::fuzz::Show_Pack;
    const Bytes quick = Quick_Module(4);
    {
        // Every scene on a quick module, in six seconds of show; the data
        // path in DOS form, found through its directory's and its name's
        // letter case.
        Show_Pack p;
        p.length_code = 59;
        p.files = {Text_File("datapath.prf", "SHOWS\\Quick.DAT^\r\n"), {"shows/QUICK.dat", Scene_Data_File(true)},
                   {"sky.raw", Picture(76800)}, {"splash.raw", Picture(76800)}, {"sound.s3m", quick}};
        Write("show", "quick", Pack(p));
    }
    {
        // Names that differ only in case: the one that sorts first is
        // taken. The music is opened by its exact name, so the module's
        // variant is never read. Short pictures.
        Show_Pack p;
        p.length_code = 39;
        p.files = {Text_File("DataPath.PRF", "scene.dat^"), {"SCENE.DAT", Scene_Data_File(true)},
                   {"scene.DAT", Bytes{1, 2, 3}}, {"sky.raw", Picture(8198)}, {"Splash.Raw", Picture(100)},
                   {"sound.s3m", quick}, {"Sound.s3m", Bytes(64, 0)}};
        Write("show", "cases", Pack(p));
    }
    {
        // The music in other formats, under the S3M's name.
        Show_Pack p;
        p.length_code = 29;
        p.files = {Text_File("datapath.prf", "a.dat^"), {"a.dat", Scene_Data_File(true)}, {"sky.raw", Picture(76800)},
                   {"splash.raw", Picture(76800)}, {"sound.s3m", mw::Write_Xm(Effects_Song(4, true, 2000, "xm show"))}};
        Write("show", "xm-music", Pack(p));
        p.files.back().bytes = mw::Write_It(Effects_Song(4, false, 2000, "it show"));
        Write("show", "it-music", Pack(p));
    }
    {
        // A key pressed during the first scene.
        Show_Pack p;
        p.length_code = 39;
        p.key_code = 10;
        p.files = {Text_File("datapath.prf", "a.dat^"), {"a.dat", Scene_Data_File(true)},
                   {"sky.raw", Picture(76800)}, {"sound.s3m", Quick_Module(16)}};
        Write("show", "key", Pack(p));
    }
    {
        // An object the script needs is missing: the look-up ends the show
        // at the set-up, before any picture is read.
        Show_Pack p;
        p.length_code = 19;
        p.files = {Text_File("datapath.prf", "a.dat^"), {"a.dat", Scene_Data_File(false)}, {"sound.s3m", quick}};
        Write("show", "no-rpp", Pack(p));
    }
    {
        // Too little memory for the heap; no data path; a module libxmp
        // plays but that is no S3M.
        Show_Pack p;
        p.length_code = 9;
        p.memory_code = 0;
        p.files = {{"sound.s3m", quick}};
        Write("show", "small-pool", Pack(p));
        p.memory_code = 255;
        p.files = {{"sound.s3m", quick}};
        Write("show", "no-datapath", Pack(p));
    }
#ifdef ZDEMO_ASSETS_DIR
    {
        // The show's own files.
        namespace assets = zdemo::tools::assets;
        assets::Show_Content content;
        std::vector<std::string> errors;
        if (!assets::Make_Show_Content(ZDEMO_ASSETS_DIR, &content, &errors, false)) {
            for (const std::string& e : errors) std::fprintf(stderr, "zdemo_fuzz_corpus: %s\n", e.c_str());
            std::exit(1);
        }
        Show_Pack p;
        p.length_code = 79;
        p.files = {Text_File("datapath.prf", std::string(assets::Data_File_Name) + "^"),
                   {assets::Data_File_Name, assets::Data_File_Bytes(content)},
                   {"sky.raw", content.sky.pixels},
                   {"splash.raw", content.splash.pixels},
                   {"sound.s3m", s3m::Write_S3m(content.music.song)}};
        Write("show", "the-show", Pack(p));
        Write("module", "show.s3m", s3m::Write_S3m(content.music.song));
    }
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    Out_Dir = argv[1];
    Data_Files();
    Data_Paths();
    Pictures();
    Modules();
    Shows();
    return 0;
}
