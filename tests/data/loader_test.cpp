// Load_Data_File on files written by the data-file writer: the two passes,
// the staging and palette record buffers, the limits, and cut files.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "data_rig.h"

namespace zdemo {
namespace {

using testing::Directory_First;
using testing::Exits;
using testing::Field_Offset;
using testing::Make_Areas;
using testing::Pattern;
using testing::Repeat;
using testing::Scratch_Dir;
using testing::Set_Entry_U32;
using testing::Show;
using testing::Square;
using testing::Text;
using testing::Triangle;
using Bytes = std::vector<std::uint8_t>;
using tools::Data_File_Writer;
using tools::Encode_Model;
using tools::Encode_Object;

// Large enough for ten records: the first lies at 47,184 and each later one 16 bytes lower.
constexpr std::uint32_t Heap = 50000;

// Gives each test a heap set up for loading and a directory for its file. The heap must be ready
// before Load_Data_File runs, because creating objects takes slots and blocks from it.
class Loader : public ::testing::Test {
protected:
    Loader() { Make_Areas(d(), Heap); }
    // A load leaves its file on the stack of open files, where the tests read Dir_Offset and
    // Dir_Count, so the fixture has to close it. This body runs before the members dir and s are
    // destroyed.
    ~Loader() override { testing::Close_Pushed_Files(d()); }
    Demo& d() { return s.d(); }
    // Writes the file and loads it; true when the load ended the run.
    bool Load(const Bytes& file) {
        dir.Write("test.dat", file);
        return Exits([&] { Load_Data_File(d(), "test.dat"); });
    }
    // Goes through the object table by name, so it also checks that the table, the slot and the
    // record belong together. An unknown name ends the run.
    const std::uint8_t* Record(const char* name) { return &d().heap[Objreftable_Find_Object(d(), Make_Name(name))]; }
    // The offset counts from the start of model_data, as the Offset fields in Modeltable do, so a
    // table value can be passed as it is.
    Bytes Model_Bytes(std::uint32_t offset, std::size_t n) const {
        const auto at = s.demo->model_data.begin() + offset;
        return Bytes(at, at + static_cast<std::ptrdiff_t>(n));
    }

    Scratch_Dir dir;
    Show s;
};

// One file with each kind of entry. The models take 40 and 56 bytes, which puts the second at
// 56,006 + 40 = 56,046 and the next free place at 56,102. Negative positions and the lowest 16-bit
// value check that the signed fields survive the trip.
TEST_F(Loader, LoadsModelsObjectsAndThePaletteRecord) {
    Data_File_Writer w;
    w.Add_Model("tri", Triangle());
    w.Add_Model("square", Square());
    w.Add_Object("a", {0x1234, 1, 2, 3, -5, 300, 800, 1}, "square");
    w.Add_Object("b", {0, 250, 0, 0, 0, 0, -32768, 0}, "tri");
    const Bytes palette = Pattern(Palette_Record_Bytes, 1);
    w.Add_Palette_Record(palette);
    const Bytes file = w.Bytes();
    ASSERT_FALSE(Load(file));
    EXPECT_EQ(s.Transcript(), "");

    EXPECT_EQ(Current_Open_File(d()).Dir_Offset, Get_U32(file.data()));
    EXPECT_EQ(Current_Open_File(d()).Dir_Count, 5);
    // Models one after another from 56,006 on.
    ASSERT_EQ(d().data.model_count, 2);
    EXPECT_EQ(d().data.Modeltable[0].Name, Make_Name("tri"));
    EXPECT_EQ(d().data.Modeltable[0].Offset, 56006u);
    EXPECT_EQ(d().data.Modeltable[1].Name, Make_Name("square"));
    EXPECT_EQ(d().data.Modeltable[1].Offset, 56046u);
    EXPECT_EQ(d().data.fill_position, 56102u);
    EXPECT_EQ(Model_Bytes(56006, 40), Encode_Model(Triangle()));
    EXPECT_EQ(Model_Bytes(56046, 56), Encode_Model(Square()));
    // Nothing is written behind the last model: the bytes from the fill position on are still
    // zero.
    EXPECT_EQ(Model_Bytes(56102, 16), Bytes(16, 0));

    // Objects in directory order, each record as the file gave it but for
    // the model's offset.
    ASSERT_EQ(d().data.object_count, 2);
    EXPECT_EQ(d().data.Objreftable[0].Name, Make_Name("a"));
    EXPECT_EQ(d().data.Objreftable[1].Name, Make_Name("b"));
    const std::uint8_t* a = Record("a");
    EXPECT_EQ(a, &d().heap[Heap - 2816]);
    EXPECT_EQ(Get_U32(a + rec::Model_Offset), 56046u);
    EXPECT_EQ(Get_U16(a + rec::Point_Base), 0x1234);
    EXPECT_EQ(a[rec::Angle_X], 1);
    EXPECT_EQ(a[rec::Angle_Y], 2);
    EXPECT_EQ(a[rec::Angle_Z], 3);
    EXPECT_EQ(Get_S16(a + rec::Pos_X), -5);
    EXPECT_EQ(Get_S16(a + rec::Pos_Y), 300);
    EXPECT_EQ(Get_S16(a + rec::Pos_Z), 800);
    EXPECT_EQ(a[rec::Visible], 1);
    const std::uint8_t* b = Record("b");
    EXPECT_EQ(Get_U32(b + rec::Model_Offset), 56006u);
    EXPECT_EQ(b[rec::Angle_X], 250);
    EXPECT_EQ(Get_S16(b + rec::Pos_Z), -32768);
    EXPECT_EQ(b[rec::Visible], 0);

    EXPECT_EQ(Bytes(d().data.palette_record.begin(), d().data.palette_record.end()), palette);
    EXPECT_EQ(Data_Palette(d()), d().data.palette_record.data());
    // The record is one block of bytes: the palette in the first 768, the shade table behind it.
    EXPECT_EQ(Shade_Table(d()), d().data.palette_record.data() + 768);
}

// Models are loaded in the first pass and objects created in the second, so the order in the
// directory does not matter. "late" follows the 40 bytes of "early", at 56,046.
TEST_F(Loader, AnObjectMayNameAModelThatStandsLater) {
    Data_File_Writer w;
    w.Add_Object("a", {}, "late");
    w.Add_Model("early", Triangle());
    w.Add_Model("late", Square());
    ASSERT_FALSE(Load(w.Bytes()));
    EXPECT_EQ(Get_U32(Record("a") + rec::Model_Offset), 56046u);
}

// The skipped entries carry payloads that would be valid as a model, an object and a palette
// record, so the type alone must rule them out. A type taken for a known one would change a count
// or the palette.
TEST_F(Loader, OtherTypesAreSkippedInBothPassesAndTheirPayloadsNeverRead) {
    Data_File_Writer w;
    w.Add_Model("tri", Triangle());
    w.Add_Entry("zero", 0, Encode_Model(Square()));
    w.Add_Entry("four", 4, Encode_Object({}, "tri"));
    w.Add_Entry("ff", 255, Pattern(Palette_Record_Bytes, 2));
    w.Add_Object("obj", {}, "tri");
    Bytes file = w.Bytes();
    // Reading any of them would now be a short read with its message.
    for (std::size_t i = 1; i <= 3; ++i) Set_Entry_U32(file, i, Field_Offset, 0xFFFFFF00u);
    ASSERT_FALSE(Load(file));
    EXPECT_EQ(s.Transcript(), "");
    EXPECT_EQ(d().data.model_count, 1);
    EXPECT_EQ(d().data.object_count, 1);
    EXPECT_EQ(d().data.palette_record[0], 58);  // still the start contents
}

TEST_F(Loader, TwoObjectsMayShowOneModel) {
    Data_File_Writer w;
    w.Add_Model("tri", Triangle());
    w.Add_Model("cube", Square());
    w.Add_Object("rpr", {}, "cube");
    w.Add_Object("rpp", {}, "cube");
    ASSERT_FALSE(Load(w.Bytes()));
    EXPECT_EQ(Get_U32(Record("rpr") + rec::Model_Offset), 56046u);
    EXPECT_EQ(Get_U32(Record("rpp") + rec::Model_Offset), 56046u);
}

// Loading does not refuse a repeated name. Both objects get a record, at 47,184 and 47,168, but a
// lookup by name reaches only the first, so the second is read here by its offset.
TEST_F(Loader, TwoObjectsWithOneNameAreBothCreatedAndTheFirstIsFound) {
    Data_File_Writer w;
    w.Add_Model("tri", Triangle());
    w.Add_Object("twin", {0, 0, 0, 0, 1, 0, 0, 1}, "tri");
    w.Add_Object("twin", {0, 0, 0, 0, 2, 0, 0, 1}, "tri");
    ASSERT_FALSE(Load(w.Bytes()));
    EXPECT_EQ(d().data.object_count, 2);
    EXPECT_EQ(Get_S16(Record("twin") + rec::Pos_X), 1);
    EXPECT_EQ(Get_S16(&d().heap[Heap - 2832] + rec::Pos_X), 2);
}

// The staging buffer is not cleared between objects, so a short payload replaces only its own
// length and the rest stays from the object before, or from the start contents for the first one.
TEST_F(Loader, AShortObjectPayloadKeepsTheRestOfTheStagingBuffer) {
    Data_File_Writer w;
    w.Add_Model("12345678", Triangle());  // the staging buffer's start model
    w.Add_Model("other", Square());
    w.Add_Model("xyzwr", Triangle());
    // 10 bytes: the rest comes from the start contents, visible and bound
    // to "12345678".
    w.Add_Entry("first", 2, Bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9});
    w.Add_Object("second", {0, 9, 9, 9, 7, 7, 7, 1}, "other");
    // 20 bytes: the model name's last four come from "other   ".
    Bytes third = Pattern(16, 0xC0);
    for (char c : std::string("xyzw")) third.push_back(static_cast<std::uint8_t>(c));
    w.Add_Entry("third", 2, third);
    ASSERT_FALSE(Load(w.Bytes()));
    EXPECT_EQ(s.Transcript(), "");

    const std::uint8_t* first = Record("first");
    EXPECT_EQ(Get_U32(first + rec::Model_Offset), 56006u);
    // Bytes 4 to 9 come from the payload, 10 to 14 are the start zeros, and byte 15 is the start
    // value 1, which is the visible flag.
    EXPECT_EQ(Bytes(first + 4, first + 16), (Bytes{0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0, 0, 0, 0, 0, 1}));
    const std::uint8_t* t = Record("third");
    // "xyzw" over "other   " leaves "xyzwr   ", the third model's name. That model stands behind
    // those of 40 and 56 bytes, at 56,102.
    EXPECT_EQ(Get_U32(t + rec::Model_Offset), 56006u + 40 + 56);
    EXPECT_EQ(Bytes(t + 4, t + 16), Bytes(third.begin() + 4, third.begin() + 16));
}

// These contents matter because short payloads let them through: a file without a palette record
// keeps this palette, and a short first object takes its missing fields from here. The 16 digits
// are the default model name and object name.
TEST(Data_State, TheStagingAndPaletteRecordBuffersStartWithTheirDefaults) {
    const Data_State fresh;
    for (std::size_t i = 0; i < 768; ++i) ASSERT_EQ(fresh.palette_record[i], (Bytes{58, 45, 80}[i % 3])) << i;
    for (std::size_t i = 768; i < Palette_Record_Bytes; ++i) ASSERT_EQ(fresh.palette_record[i], 3) << i;
    Bytes staging(15, 0);
    staging.push_back(1);
    for (char c : std::string("1234567812345678")) staging.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(Bytes(fresh.staging.begin(), fresh.staging.end()), staging);
}

// The copy is as long as the entry's Size, so the shade table behind the palette keeps its start
// value of 3.
TEST_F(Loader, A768BytePaletteRecordReplacesOnlyThePalette) {
    Data_File_Writer w;
    const Bytes palette = Pattern(768, 3);
    w.Add_Palette_Record(palette);
    ASSERT_FALSE(Load(w.Bytes()));
    const auto& r = d().data.palette_record;
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 768), palette);
    EXPECT_TRUE(std::all_of(r.begin() + 768, r.end(), [](std::uint8_t v) { return v == 3; }));
}

// Each palette record is written over the one before, from the first byte on. A later, shorter
// record wins only where it reaches: the shade table still comes from the first one.
TEST_F(Loader, TheLastPaletteRecordCounts) {
    Data_File_Writer w;
    const Bytes whole = Pattern(Palette_Record_Bytes, 4);
    const Bytes palette = Pattern(768, 5);
    w.Add_Palette_Record(whole);
    w.Add_Palette_Record(palette);
    ASSERT_FALSE(Load(w.Bytes()));
    Bytes expected = whole;
    std::copy(palette.begin(), palette.end(), expected.begin());
    EXPECT_EQ(Bytes(d().data.palette_record.begin(), d().data.palette_record.end()), expected);
}

// An empty directory is not an error for the loader. The trouble shows only when an object is
// looked up.
TEST_F(Loader, ADirectoryOfNoEntriesLoadsNothingAndTheFirstLookupFails) {
    ASSERT_FALSE(Load(Data_File_Writer().Bytes()));
    EXPECT_EQ(d().data.model_count, 0);
    EXPECT_EQ(d().data.object_count, 0);
    EXPECT_EQ(d().data.palette_record[0], 58);
    EXPECT_TRUE(Exits([&] { Objreftable_Find_Object(d(), Make_Name("rp")); }));
    EXPECT_EQ(s.Transcript(), Text(Message::Object_Not_Found));
}

TEST_F(Loader, AMissingFileEndsTheRun) {
    EXPECT_TRUE(Exits([&] { Load_Data_File(d(), "nothere.dat"); }));
    EXPECT_EQ(s.Transcript(), Text(Message::Error_Opening));
}

// ---------------------------------------------------------------- limits

// A model of any size whose header says no points and no polygons.
Bytes Empty_Model(std::size_t bytes) { return Bytes(bytes, 0); }

// A triangle with one index replaced: fields 0 to 3 are the polygon's vertices, 4 is its shade
// point. The model has three points, so 2 is the highest index that fits and 3 the first that does
// not.
tools::Model With_Index(int field, std::uint16_t value) {
    tools::Model m = Triangle();
    if (field < 4)
        m.polygons[0].vertex[static_cast<std::size_t>(field)] = value;
    else
        m.polygons[0].shade_point = value;
    return m;
}

// One file and what its load must give. An empty refused means that the load completes without a
// message; otherwise the run ends with that message. The two counts are those after the load, so
// for a refused file they tell how far it got.
struct Limit_Case {
    const char* what;
    std::function<void(Data_File_Writer&)> build;
    std::optional<Message> refused;
    std::uint16_t models;
    std::uint16_t objects;
};
// gtest finds this function through the type's namespace and prints the case's text with it, where
// it would otherwise dump the bytes of the struct.
void PrintTo(const Limit_Case& c, std::ostream* os) { *os << c.what; }


class Loader_Limits : public Loader, public ::testing::WithParamInterface<Limit_Case> {};

TEST_P(Loader_Limits, RefusesWhatDoesNotFitAndTakesWhatDoes) {
    const Limit_Case& c = GetParam();
    Data_File_Writer w;
    c.build(w);
    // The transcript is compared as a whole, so a refusal must show its own message once and
    // nothing else, and an accepted file must show nothing.
    EXPECT_EQ(Load(w.Bytes()), c.refused.has_value());
    EXPECT_EQ(s.Transcript(), c.refused ? Text(*c.refused) : "");
    EXPECT_EQ(d().data.model_count, c.models);
    EXPECT_EQ(d().data.object_count, c.objects);
}

void Models(Data_File_Writer& w, int n) {
    for (int i = 0; i < n; ++i) {
        std::string name = "m";
        name += std::to_string(i);
        w.Add_Model(name, Triangle());
    }
}
// The objects share one model, which is why these cases expect a model count of 1 whatever the
// number of objects.
void Objects(Data_File_Writer& w, int n) {
    w.Add_Model("tri", Triangle());
    for (int i = 0; i < n; ++i) {
        std::string name = "o";
        name += std::to_string(i);
        w.Add_Object(name, {}, "tri");
    }
}
// A normal object payload has 24 bytes. Filling it up to 32 reaches the end of the staging buffer,
// and 33 is one byte too many.
void Raw_Object(Data_File_Writer& w, std::size_t bytes) {
    w.Add_Model("tri", Triangle());
    Bytes payload = Encode_Object({}, "tri");
    payload.resize(bytes, '!');
    w.Add_Entry("obj", 2, payload);
}
// The load ends in the model pass when the bad model is refused, so one model and no object
// remain. If the model is accepted, the counts are two and one.
void Bad_Model_After_A_Good_One(Data_File_Writer& w, const Bytes& bad) {
    w.Add_Model("good", Square());
    w.Add_Entry("bad", 1, bad);
    w.Add_Object("o", {}, "good");
}
// Takes the bytes by value, so the caller's copy keeps its length.
Bytes Cut(Bytes v, std::size_t n) {
    v.resize(n);
    return v;
}

const Limit_Case Limit_Cases[] = {
    {"five models", [](auto& w) { Models(w, 5); }, std::nullopt, 5, 0},
    {"six models", [](auto& w) { Models(w, 6); }, Message::Too_Many_Models, 5, 0},
    {"models of 500000 bytes",
     [](auto& w) {
         // The two sizes add up to 500,000 bytes, exactly the limit. The limit is on the sum, as
         // neither model alone comes near it.
         w.Add_Entry("a", 1, Empty_Model(250000));
         w.Add_Entry("b", 1, Empty_Model(250000));
     },
     std::nullopt, 2, 0},
    {"models of 500001 bytes",
     [](auto& w) {
         w.Add_Entry("a", 1, Empty_Model(250000));
         // One byte over the limit in sum. The second model is refused before it is counted, so
         // the first remains alone in the table.
         w.Add_Entry("b", 1, Empty_Model(250001));
     },
     Message::Models_Too_Large, 1, 0},
    {"ten objects", [](auto& w) { Objects(w, 10); }, std::nullopt, 1, 10},
    {"eleven objects", [](auto& w) { Objects(w, 11); }, Message::Too_Many_Objects, 1, 10},
    {"object payload of 32 bytes", [](auto& w) { Raw_Object(w, 32); }, std::nullopt, 1, 1},
    {"object payload of 33 bytes", [](auto& w) { Raw_Object(w, 33); }, Message::Object_Payload_Too_Large, 1, 0},
    {"palette record of 17152 bytes", [](auto& w) { w.Add_Palette_Record(Pattern(17152, 0)); }, std::nullopt, 0, 0},
    {"palette record of 17153 bytes", [](auto& w) { w.Add_Palette_Record(Pattern(17153, 0)); },
     Message::Palette_Record_Too_Large, 0, 0},
    // Models: counts and indices must fit; more than 7,000 points and
    // bytes after the polygons are allowed.
    {"model of 3 bytes", [](auto& w) { Bad_Model_After_A_Good_One(w, Bytes(3, 0)); }, Message::Bad_Model, 1, 0},
    {"model of 0 bytes", [](auto& w) { Bad_Model_After_A_Good_One(w, {}); }, Message::Bad_Model, 1, 0},
    {"points past the size",
     [](auto& w) { Bad_Model_After_A_Good_One(w, Cut(Encode_Model({Triangle().points, {}}), 27)); },
     Message::Bad_Model, 1, 0},
    {"polygons past the size", [](auto& w) { Bad_Model_After_A_Good_One(w, Cut(Encode_Model(Triangle()), 39)); },
     Message::Bad_Model, 1, 0},
    {"vertex 0 past the points", [](auto& w) { Bad_Model_After_A_Good_One(w, Encode_Model(With_Index(0, 3))); },
     Message::Bad_Model, 1, 0},
    {"vertex 1 past the points", [](auto& w) { Bad_Model_After_A_Good_One(w, Encode_Model(With_Index(1, 3))); },
     Message::Bad_Model, 1, 0},
    {"vertex 2 past the points", [](auto& w) { Bad_Model_After_A_Good_One(w, Encode_Model(With_Index(2, 0xFFFF))); },
     Message::Bad_Model, 1, 0},
    {"vertex 3 past the points", [](auto& w) { Bad_Model_After_A_Good_One(w, Encode_Model(With_Index(3, 3))); },
     Message::Bad_Model, 1, 0},
    {"shade point past the points", [](auto& w) { Bad_Model_After_A_Good_One(w, Encode_Model(With_Index(4, 3))); },
     Message::Bad_Model, 1, 0},
    {"polygon without points",
     [](auto& w) { Bad_Model_After_A_Good_One(w, Encode_Model({{}, Triangle().polygons})); }, Message::Bad_Model,
     1, 0},
    {"last point named everywhere",
     [](auto& w) {
         tools::Model m = Triangle();
         // The polygon uses point 2, the last of three, in its four vertices and as shade point:
         // the highest indices that pass.
         m.polygons[0] = {{2, 2, 2, 2}, 2, 0};
         Bad_Model_After_A_Good_One(w, Encode_Model(m));
     },
     std::nullopt, 2, 1},
    {"bytes after the polygons",
     [](auto& w) {
         Bytes m = Encode_Model(Triangle());
         // The triangle needs 40 bytes, so 60 bytes of 0xFF follow its polygon. Read as indices
         // they would be refused; the check goes by the counts in the header and does not look at
         // them.
         m.resize(100, 0xFF);
         Bad_Model_After_A_Good_One(w, m);
     },
     std::nullopt, 2, 1},
    {"7001 points",
     [](auto& w) {
         tools::Model m = Triangle();
         m.points.resize(7001);
         // Index 7,000 is the last of 7,001 points, so the index check must use the model's own
         // count.
         m.polygons[0].shade_point = 7000;
         Bad_Model_After_A_Good_One(w, Encode_Model(m));
     },
     std::nullopt, 2, 1},
    {"no points and no polygons", [](auto& w) { Bad_Model_After_A_Good_One(w, Empty_Model(4)); }, std::nullopt, 2, 1},
};

// gtest needs a different name for each case, made of letters, digits and underscores only, so the
// texts in what cannot serve with their blanks.
INSTANTIATE_TEST_SUITE_P(Cases, Loader_Limits, ::testing::ValuesIn(Limit_Cases),
                         testing::Name_From_What());

// Bytes 24 to 31 of the staging buffer belong to the object's name, which comes from the directory
// entry. It must be stored after the payload is read, or the '!' bytes would stay and the lookup
// by "obj" would fail.
TEST_F(Loader, AnObjectPayloadOf32BytesHasItsLastBytesReplacedByTheName) {
    Data_File_Writer w;
    Raw_Object(w, 32);
    ASSERT_FALSE(Load(w.Bytes()));
    const Object_Name name = Make_Name("obj");
    EXPECT_EQ(Bytes(d().data.staging.begin() + 24, d().data.staging.end()), Bytes(name.begin(), name.end()));
    EXPECT_EQ(Get_U32(Record("obj") + rec::Model_Offset), 56006u);
}

// ---------------------------------------------------------------- cut files

const std::string Eof = Text(Message::Unexpected_Eof);

TEST_F(Loader, AFileCutInItsHeaderReadsTheRestFromTheBuffer) {
    // No bytes at all: both fields come from the empty buffer, so no entries.
    ASSERT_FALSE(Load({}));
    // Dir_Offset and Dir_Count are read separately, and each read runs into the end and shows its
    // message. A count of 0 then means that no entry is read.
    EXPECT_EQ(s.Transcript(), Repeat(Eof, 2));
    EXPECT_EQ(Current_Open_File(d()).Dir_Count, 0);
}

TEST_F(Loader, AFileEndingAfterDirOffsetTakesTheCountFromTheBuffer) {
    // Dir_Offset is whole; Dir_Count is read from nothing and takes the
    // first two bytes of the read before, 06 00: six entries past the end,
    // each read short in each pass, each of them a skipped type 0.
    ASSERT_FALSE(Load({6, 0, 0, 0}));
    EXPECT_EQ(Current_Open_File(d()).Dir_Offset, 6u);
    EXPECT_EQ(Current_Open_File(d()).Dir_Count, 6);
    // One message is for Dir_Count, then six for each of the two passes over the directory.
    EXPECT_EQ(s.Transcript(), Repeat(Eof, 1 + 6 + 6));
    EXPECT_EQ(d().data.model_count, 0);
}

TEST_F(Loader, ADirectoryCutInItsLastEntryTakesTheMissingBytesFromTheBuffer) {
    // The model's entry loses its Size; the buffer still holds the entry
    // read before it, whose Size is 24, so 24 bytes of the model's place
    // are loaded: its 20 bytes and the directory's first four.
    tools::Model two_points{{{1, 2, 3}, {4, 5, 6}}, {}};
    Data_File_Writer w;
    w.Add_Object("obj", {}, "pt");
    w.Add_Model("pt", two_points);
    const Bytes file = w.Bytes();
    const std::uint32_t dir_offset = Get_U32(file.data());
    // An entry has 17 bytes with Size in the last four, so the file keeps the object's entry whole
    // and 13 bytes of the model's.
    ASSERT_FALSE(Load(Bytes(file.begin(), file.begin() + dir_offset + 17 + 13)));
    // The cut entry is read once in each pass, so the message shows twice.
    EXPECT_EQ(s.Transcript(), Repeat(Eof, 2));
    ASSERT_EQ(d().data.model_count, 1);
    // The place for a next model moves on by the Size that was used, 24, not by the 20 bytes the
    // model really needs.
    EXPECT_EQ(d().data.fill_position, 56006u + 24);
    EXPECT_EQ(Model_Bytes(56006, 20), Encode_Model(two_points));
    EXPECT_EQ(Model_Bytes(56026, 4), Bytes(file.begin() + dir_offset, file.begin() + dir_offset + 4));
    EXPECT_EQ(Get_U32(Record("obj") + rec::Model_Offset), 56006u);
}

// A short read still copies a whole chunk, so the check of the model sees delivered and stale
// bytes alike. The triangle's polygon starts at byte 28, so ten of its twelve bytes are stale, and
// an index of 0x5A5A is 23,130 where only three points exist. The hundred points have no polygon,
// hence no index that could be wrong.
TEST_F(Loader, AModelCutShortIsCheckedWithTheBufferBytesItGot) {
    struct Case {
        const char* what;
        Bytes model;
        std::size_t delivered;
        bool refused;
    };
    tools::Model hundred;
    hundred.points.resize(100);
    const Case cases[] = {
        // The stale 0x5A bytes land on the polygon's vertices.
        {"triangle", Encode_Model(Triangle()), 30, true},
        // Points only: any bytes are points.
        {"points", Encode_Model(hundred), 500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Show fresh;
        Make_Areas(fresh.d(), Heap);
        // Gives the stale bytes a known value. The header and the entry overwrite the buffer's
        // first 17 bytes, but the 30 or 500 bytes delivered of the model cover those again.
        fresh.d().files.Bounce_Buffer.fill(0x5A);
        Bytes file = Directory_First([&] {
            Data_File_Writer only;
            only.Add_Entry("m", 1, c.model);
            return only.Bytes();
        }());
        // With the directory in front the payload ends the file, so cutting the file cuts the
        // payload and leaves the entry with its full Size.
        file.resize(file.size() - (c.model.size() - c.delivered));
        dir.Write("cut.dat", file);
        EXPECT_EQ(Exits([&] { Load_Data_File(fresh.d(), "cut.dat"); }), c.refused);
        EXPECT_EQ(fresh.Transcript(), Eof + (c.refused ? Text(Message::Bad_Model) : ""));
        if (!c.refused) {
            const auto at = fresh.d().model_data.begin() + 56006;
            EXPECT_EQ(Bytes(at, at + static_cast<std::ptrdiff_t>(c.delivered)), Bytes(c.model.begin(), c.model.begin() + static_cast<std::ptrdiff_t>(c.delivered)));
            EXPECT_TRUE(std::all_of(at + static_cast<std::ptrdiff_t>(c.delivered), at + static_cast<std::ptrdiff_t>(c.model.size()),
                                    [](std::uint8_t v) { return v == 0x5A; }));
        }
        // This Show is the loop's own, so the fixture's destructor does not close its file.
        testing::Close_Pushed_Files(fresh.d());
    }
}

// Reads of different lengths lie over each other in the buffer: 40 bytes of the model, then the
// 17-byte entries, then 10 bytes of the object. The model name in bytes 16 to 23 is thus one byte
// of the entry and seven of the model, which matches no model.
TEST_F(Loader, AnObjectPayloadCutShortKeepsStaleBytesAndMayNameNoModel) {
    Data_File_Writer w;
    w.Add_Model("tri", Triangle());
    w.Add_Object("obj", {}, "tri");
    Bytes file = Directory_First(w.Bytes());
    file.resize(file.size() - 14);  // 10 of the object's 24 bytes remain
    EXPECT_TRUE(Load(file));
    EXPECT_EQ(s.Transcript(), Eof + Text(Message::Model_Not_Found));
    // Past the 10 bytes: the object's own directory entry (the last read),
    // then the model's bytes from the read before that.
    const auto& st = d().data.staging;
    const Bytes object = Encode_Object({}, "tri");
    EXPECT_EQ(Bytes(st.begin(), st.begin() + 10), Bytes(object.begin(), object.begin() + 10));
    // The object's entry is the second one and starts at 6 + 17 = 23 in the file; its bytes 10 to
    // 16 are those the payload did not cover.
    EXPECT_EQ(Bytes(st.begin() + 10, st.begin() + 17), Bytes(file.begin() + 6 + 17 + 10, file.begin() + 6 + 34));
    const Bytes model = Encode_Model(Triangle());
    EXPECT_EQ(Bytes(st.begin() + 17, st.begin() + 24), Bytes(model.begin() + 17, model.begin() + 24));
    EXPECT_EQ(d().data.object_count, 0);
}

// The record needs three chunks of up to 8,197 bytes. The first gets 1,000 bytes from the file and
// is copied whole, its tail stale; reading then stops, so the later chunks keep the start value 3.
TEST_F(Loader, APaletteRecordCutShortFillsOneChunkAndKeepsTheRest) {
    d().files.Bounce_Buffer.fill(0x5A);
    Data_File_Writer w;
    const Bytes record = Pattern(Palette_Record_Bytes, 6);
    w.Add_Palette_Record(record);
    Bytes file = Directory_First(w.Bytes());
    // The header has 6 bytes and the only entry 17, so 1,000 bytes of the record remain.
    file.resize(6 + 17 + 1000);
    ASSERT_FALSE(Load(file));
    EXPECT_EQ(s.Transcript(), Eof);
    const auto& r = d().data.palette_record;
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 1000), Bytes(record.begin(), record.begin() + 1000));
    EXPECT_TRUE(std::all_of(r.begin() + 1000, r.begin() + 8197, [](std::uint8_t v) { return v == 0x5A; }));
    EXPECT_TRUE(std::all_of(r.begin() + 8197, r.end(), [](std::uint8_t v) { return v == 3; }));
}

// Seeking past the end of a file succeeds, so it is the read that comes up short, with no byte
// delivered. The 768 bytes are copied from the buffer all the same, and the load goes on.
TEST_F(Loader, APayloadOffsetPastTheEndGivesTheBufferAsItStands) {
    Data_File_Writer w;
    w.Add_Palette_Record(Pattern(768, 7));
    Bytes file = w.Bytes();
    Set_Entry_U32(file, 0, Field_Offset, 0x7FFFFFFFu);
    ASSERT_FALSE(Load(file));
    EXPECT_EQ(s.Transcript(), Eof);
    // The buffer starts with the entry just read.
    const auto& r = d().data.palette_record;
    const std::uint32_t dir_offset = Get_U32(file.data());
    // The entry is compared with the changed file, so its new offset is among the 17 bytes
    // expected here.
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 17), Bytes(file.begin() + dir_offset, file.begin() + dir_offset + 17));
    // Stale or not, the copy ends at the entry's Size of 768 bytes, and the shade table stays as
    // it was.
    EXPECT_EQ(r[768], 3);
}

}  // namespace
}  // namespace zdemo
