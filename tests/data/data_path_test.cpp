// Read_Data_Path: the name of the data file from "datapath.prf".
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "data_rig.h"

namespace zdemo {
namespace {

using testing::Exits;
using testing::Repeat;
using testing::Scratch_Dir;
using testing::Show;
using testing::Text;

// The count includes the descriptor the iteration itself holds open. It is there in each call, so
// it cancels out when two counts are compared.
std::size_t Open_Descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Stops at the first zero byte; with no zero in the area, the whole of it is returned.
std::string Stored_Path(const Demo& d) {
    const auto& p = d.data.Data_Path;
    return std::string(p.begin(), std::find(p.begin(), p.end(), std::uint8_t{0}));
}

struct Case {
    const char* what;
    std::optional<std::string> prf;  // none: no "datapath.prf"
    std::string transcript;
    bool ends_run;
    std::string stored;  // the zero-terminated path, when the run goes on
};
// GoogleTest finds this by its name and prints the case's label on failure instead of its raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }


class Read_Data_Path_Cases : public ::testing::TestWithParam<Case> {};

TEST_P(Read_Data_Path_Cases, ReadsShowsAndKeepsThePath) {
    const Case& c = GetParam();
    Scratch_Dir dir;
    if (c.prf) dir.Write("datapath.prf", *c.prf);
    Show s;
    // Counted once the Show exists, so that a difference afterwards can only come from reading the
    // path.
    const std::size_t descriptors = Open_Descriptors();
    EXPECT_EQ(Exits([&] { Read_Data_Path(s.d()); }), c.ends_run);
    EXPECT_EQ(s.Transcript(), c.transcript);
    // When the run ends early, the stored path and the open files are not compared, so `stored` is
    // left empty in those cases.
    if (!c.ends_run) {
        EXPECT_EQ(Stored_Path(s.d()), c.stored);
        EXPECT_EQ(Open_Descriptors(), descriptors);  // the file was closed
    }
}

const std::string Too_Long = "Data file path too long.\r\n";
const std::string Eof = Text(Message::Unexpected_Eof);

// The limit is 127 bytes taken, caret included: 126 characters and a caret just fit.
// "demo.dat\r\n" has 10 bytes, so 127 - 10 = 117 reads fall past its end, and an empty file gives
// all 127. A '$' ends only the printed text, as in a DOS string; the stored path keeps it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Read_Data_Path_Cases,
    ::testing::Values(
        Case{"good", "demo.dat^", "Data file: demo.dat", false, "demo.dat"},
        Case{"dos path", "DATA\\DEMO.DAT^", "Data file: DATA\\DEMO.DAT", false, "DATA\\DEMO.DAT"},
        Case{"126 characters", std::string(126, 'a') + "^", "Data file: " + std::string(126, 'a'), false,
             std::string(126, 'a')},
        Case{"127 without a caret", std::string(127, 'a'), Too_Long, true, ""},
        Case{"127 and a caret", std::string(127, 'a') + "^", Too_Long, true, ""},
        Case{"caret first", "^demo.dat^", "Data file: ", false, ""},
        Case{"bytes after the caret", "demo.dat^\r\nold.dat^", "Data file: demo.dat", false, "demo.dat"},
        Case{"blanks and line ends kept", " a b\r\n^", "Data file:  a b\r\n", false, " a b\r\n"},
        Case{"dollar cuts the printed name", "ab$cd.dat^", "Data file: ab", false, "ab$cd.dat"},
        // Past the end every read shows the message and delivers the last
        // byte again, until 127 bytes have been taken.
        Case{"line end and no caret", "demo.dat\r\n", Repeat(Eof, 117) + Too_Long, true, ""},
        Case{"empty file", "", Repeat(Eof, 127) + Too_Long, true, ""},
        Case{"missing file", std::nullopt, Text(Message::Error_Opening), true, ""}),
    testing::Name_From_What());

TEST(Read_Data_Path, AFileEndingBeforeItsCaretFillsThePathWithItsLastByte) {
    Scratch_Dir dir;
    dir.Write("datapath.prf", std::string_view("demo.dat\r\n"));
    Show s;
    EXPECT_TRUE(Exits([&] { Read_Data_Path(s.d()); }));
    const auto& p = s.d().data.Data_Path;
    EXPECT_EQ(std::string(p.begin(), p.begin() + 10), "demo.dat\r\n");
    // The last byte delivered was the line feed, and it is repeated to the very end of the area,
    // so no terminating zero is left there.
    EXPECT_TRUE(std::all_of(p.begin() + 10, p.end(), [](std::uint8_t b) { return b == '\n'; }));
}

}  // namespace
}  // namespace zdemo
