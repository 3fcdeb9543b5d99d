// The start-up's data steps on the whole show: "Data file: " and the path,
// each loader error on the same line after it, then the closing line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "data_rig.h"
#include "support/start_up_dir.h"

namespace zdemo {
namespace {

using testing::Closing_Line;
using testing::Directory_First;
using testing::Pattern;
using testing::Scratch_Dir;
using testing::Seconds;
using testing::Show;
using testing::Square;
using testing::Text;
using testing::Triangle;
using Bytes = std::vector<std::uint8_t>;
using tools::Data_File_Writer;

// The console from "About to load data." on.
std::string From_The_Data_Load(const std::string& transcript) {
    const std::size_t at = transcript.find("About to load data.\r\n");
    // When the line is missing, the result holds the whole transcript in a form no expected text
    // equals, so the comparison fails and prints what the console did show.
    return at == std::string::npos ? "(no data load in: " + transcript + ")" : transcript.substr(at);
}

// Google Test builds a new fixture for each test, so every test and every row of the table starts
// with its own directory. Some rows create directories and a pipe by relative name and then write
// through dir, so both must mean the same place.
class Start_Up_Data : public ::testing::Test {
protected:
    testing::Start_Up_Dir dir{"data"};
};

const std::string About = "About to load data.\r\n";
const std::string Closing(Closing_Line);

TEST_F(Start_Up_Data, ALoadedFileLeavesThePathOpenOnItsLine) {
    // The four objects of the scene script and its sky, so that the show
    // goes on until the key.
    Data_File_Writer w;
    w.Add_Model("cube", Square());
    w.Add_Model("tri", Triangle());
    w.Add_Object("rp", {}, "tri");
    w.Add_Object("dship", {}, "cube");
    w.Add_Object("rpr", {}, "cube");
    w.Add_Object("rpp", {}, "cube");
    w.Add_Palette_Record(Pattern(Palette_Record_Bytes, 1));
    dir.Write("show.dat", w.Bytes());
    // The path ends at the '^'. The expected console text has neither the mark nor the line end
    // after it.
    dir.Write("datapath.prf", std::string_view("show.dat^\r\n"));
    // 320 x 240 pixels of one byte each make the 76,800.
    dir.Write("sky.raw", Bytes(76800, 7));
    Show s({Seconds(0.5)});
    EXPECT_EQ(s.Run(), 0);
    testing::Close_Pushed_Files(s.d());
    EXPECT_EQ(From_The_Data_Load(s.Transcript()), About + "Data file: show.dat" + Closing);
    // Three of the four objects name "cube", yet the model count stays at the two that were
    // written.
    EXPECT_EQ(s.d().data.model_count, 2);
    EXPECT_EQ(s.d().data.object_count, 4);
    EXPECT_EQ(s.d().data.Modeltable[1].Offset, 56006u + 56);
}

TEST_F(Start_Up_Data, ALoaderErrorWaitsForItsKey) {
    Data_File_Writer w;
    // No model entry is written, so the lookup of "nothing" must fail.
    w.Add_Object("rp", {}, "nothing");
    dir.Write("show.dat", w.Bytes());
    dir.Write("datapath.prf", std::string_view("show.dat^"));
    Show s({Seconds(3)});
    s.Run();
    testing::Close_Pushed_Files(s.d());
    EXPECT_EQ(From_The_Data_Load(s.Transcript()),
              About + "Data file: show.dat" + Text(Message::Model_Not_Found) + Closing);
    // The error text alone would not show the wait. A run that ended without waiting for the key
    // would leave the clock short of three seconds.
    EXPECT_GE(s.clock->Now(), Seconds(3));
}

struct Case {
    const char* what;
    // Runs in the test body, not when the table is built, so it writes into the directory of the
    // test that is running.
    std::function<void(const Scratch_Dir&)> files;
    std::string after_about;  // the console after "About to load data.", up to the closing line
};
// Google Test finds this by argument-dependent lookup, so it must stay in the namespace of Case. A
// failure then names the row.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }


class Start_Up_Data_Errors : public Start_Up_Data, public ::testing::WithParamInterface<Case> {};

TEST_P(Start_Up_Data_Errors, PrintTheirMessageAfterThePath) {
    // The files must be in place before the show runs, since the run reads them.
    GetParam().files(dir);
    Show s;
    EXPECT_EQ(s.Run(), 0);
    testing::Close_Pushed_Files(s.d());
    EXPECT_EQ(From_The_Data_Load(s.Transcript()), About + GetParam().after_about + Closing);
}

// datapath.prf naming "t.dat", and t.dat as the writer gives it.
std::function<void(const Scratch_Dir&)> Data_File(std::function<void(Data_File_Writer&)> build) {
    // build is captured by value because the returned function is called long after Data_File has
    // returned.
    return [build](const Scratch_Dir& dir) {
        Data_File_Writer w;
        build(w);
        dir.Write("datapath.prf", std::string_view("t.dat^"));
        dir.Write("t.dat", w.Bytes());
    };
}

// Path and Eof must stay above Error_Cases: objects at namespace scope in one file are initialised
// in the order of their definitions, and the rows join these strings.
const std::string Path = "Data file: t.dat";
const std::string Eof = Text(Message::Unexpected_Eof);

// Rows that fail on datapath.prf itself expect no "Data file: ", as there is no path to print yet.
// Once a path is read, the error follows it on the same line.
const Case Error_Cases[] = {
    {"no datapath file", [](const Scratch_Dir&) {}, Text(Message::Error_Opening)},
    {"path too long", [](const Scratch_Dir& dir) { dir.Write("datapath.prf", std::string(200, 'x')); },
     "Data file path too long.\r\n"},
    {"missing data file", [](const Scratch_Dir& dir) { dir.Write("datapath.prf", std::string_view("nothere.dat^")); },
     "Data file: nothere.dat" + Text(Message::Error_Opening)},
    {"empty path", [](const Scratch_Dir& dir) { dir.Write("datapath.prf", std::string_view("^")); },
     "Data file: " + Text(Message::Error_Opening)},
    {"dos path to an unknown model",
     [](const Scratch_Dir& dir) {
         Data_File_Writer w;
         w.Add_Object("rp", {}, "nothing");
         std::filesystem::create_directory("Data");
         dir.Write("Data/Show.dat", w.Bytes());
         // The path differs from Data/Show.dat in case and separator. Model_Not_Found proves that
         // the file was found and read, since a failed open would give Error_Opening. The console
         // shows the path as it was written.
         dir.Write("datapath.prf", std::string_view("DATA\\SHOW.DAT^"));
     },
     "Data file: DATA\\SHOW.DAT" + Text(Message::Model_Not_Found)},
    {"datapath file a directory", [](const Scratch_Dir&) { std::filesystem::create_directory("DataPath.PRF"); },
     Text(Message::Error_Opening)},
    {"data path naming a directory",
     [](const Scratch_Dir& dir) {
         // The name matches but is a directory, so the expected error is that of a failed open.
         std::filesystem::create_directory("Data");
         dir.Write("datapath.prf", std::string_view("DATA^"));
     },
     "Data file: DATA" + Text(Message::Error_Opening)},
    {"named pipe",
     [](const Scratch_Dir& dir) {
         ::mkfifo("pipe", 0600);
         dir.Write("datapath.prf", std::string_view("pipe^"));
     },
     // Nothing comes from the pipe: the count is the '^' still in the
     // buffer from "datapath.prf", and the first seek fails.
     "Data file: pipe" + Eof + Eof + Text(Message::Lseek_Error)},
    {"six models",
     Data_File([](Data_File_Writer& w) {
         for (int i = 0; i < 6; ++i) {
             std::string name = "m";  // built in two steps: GCC 12 warns falsely of "m" + a string
             name += std::to_string(i);
             w.Add_Model(name, Triangle());
         }
     }),
     Path + Text(Message::Too_Many_Models)},
    {"models too large",
     Data_File([](Data_File_Writer& w) { w.Add_Entry("big", 1, Bytes(500001, 0)); }), Path + Text(Message::Models_Too_Large)},
    {"eleven objects",
     Data_File([](Data_File_Writer& w) {
         // The model exists so that the number of objects is the only thing left to report.
         w.Add_Model("tri", Triangle());
         for (int i = 0; i < 11; ++i) {
             std::string name = "o";
             name += std::to_string(i);
             w.Add_Object(name, {}, "tri");
         }
     }),
     Path + Text(Message::Too_Many_Objects)},
    {"object payload too large",
     Data_File([](Data_File_Writer& w) { w.Add_Entry("obj", 2, Bytes(33, 0)); }),
     Path + Text(Message::Object_Payload_Too_Large)},
    {"palette record too large",
     Data_File([](Data_File_Writer& w) { w.Add_Palette_Record(Bytes(17153, 0)); }),
     Path + Text(Message::Palette_Record_Too_Large)},
    {"bad model",
     Data_File([](Data_File_Writer& w) {
         tools::Model m = Triangle();
         // This is the one change to a model that otherwise loads, so the error can only come from
         // it.
         m.polygons[0].shade_point = 3;
         w.Add_Model("tri", m);
     }),
     Path + Text(Message::Bad_Model)},
    {"object cut short",
     [](const Scratch_Dir& dir) {
         Data_File_Writer w;
         w.Add_Model("tri", Triangle());
         w.Add_Object("rp", {}, "tri");
         // The object's payload has to end the file here, so that cutting the tail leaves the
         // directory whole. The short read does not stop the load: the end-of-file message comes
         // first, then the model lookup fails on the incomplete object.
         Bytes file = Directory_First(w.Bytes());
         file.erase(file.end() - 14, file.end());  // 10 of the object's 24 bytes remain
         dir.Write("datapath.prf", std::string_view("t.dat^"));
         dir.Write("t.dat", file);
     },
     Path + Eof + Text(Message::Model_Not_Found)},
};

// Google Test needs a unique name for each row, so a new row needs a description unlike the
// others.
INSTANTIATE_TEST_SUITE_P(Cases, Start_Up_Data_Errors, ::testing::ValuesIn(Error_Cases),
                         testing::Name_From_What());

}  // namespace
}  // namespace zdemo
