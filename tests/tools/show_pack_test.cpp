// The whole-show fuzz target's pack: what packs unpacks the same, any bytes
// unpack, and no name leads out of the demo directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/show_pack.h"

namespace zdemo::fuzz {
namespace {

TEST(Show_Pack, UnpacksWhatWasPacked) {
    Show_Pack p;
    p.length_code = 12;
    p.memory_code = 34;
    p.key_code = 56;
    // The list mixes the edge cases: an empty name with no bytes, a named file with no bytes, and
    // 300 bytes, a length too large for a single byte.
    p.files = {{"datapath.prf", {'a', '^'}}, {"", {}}, {"DATA/x.dat", std::vector<std::uint8_t>(300, 7)}, {"sky.raw", {}}};
    const std::vector<std::uint8_t> bytes = Pack(p);
    const Show_Pack q = Unpack(bytes.data(), bytes.size());
    EXPECT_EQ(q.length_code, 12);
    EXPECT_EQ(q.memory_code, 34);
    EXPECT_EQ(q.key_code, 56);
    // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(q.files.size(), p.files.size());
    for (std::size_t i = 0; i < p.files.size(); ++i) {
        EXPECT_EQ(q.files[i].name, p.files[i].name) << i;
        EXPECT_EQ(q.files[i].bytes, p.files[i].bytes) << i;
    }
}

TEST(Show_Pack, AnyBytesUnpackCutAtTheEnd) {
    Show_Pack p;
    p.files = {{"a", {1, 2, 3, 4, 5, 6}}};
    std::vector<std::uint8_t> bytes = Pack(p);
    bytes.resize(bytes.size() - 2);  // the file's last two bytes are missing
    Show_Pack q = Unpack(bytes.data(), bytes.size());
    ASSERT_EQ(q.files.size(), 1u);
    EXPECT_EQ(q.files[0].bytes, (std::vector<std::uint8_t>{1, 2, 3, 4}));

    // A name length past the end: the name is what there is, the file empty.
    const std::vector<std::uint8_t> short_name = {1, 2, 3, 200, 'x', 'y'};
    // The first three bytes are the codes and 200 is the name length, but only two bytes follow,
    // so the name becomes "xy" and nothing is left for contents.
    q = Unpack(short_name.data(), short_name.size());
    ASSERT_EQ(q.files.size(), 1u);
    EXPECT_EQ(q.files[0].name, "xy");
    EXPECT_TRUE(q.files[0].bytes.empty());

    q = Unpack(nullptr, 0);
    EXPECT_EQ(q.length_code, 0);
    EXPECT_TRUE(q.files.empty());

    Show_Pack many;
    // Twenty must stay above Max_Pack_Files, or the cap is not exercised.
    for (int i = 0; i < 20; ++i) many.files.push_back({std::to_string(i), {}});
    bytes = Pack(many);
    EXPECT_EQ(Unpack(bytes.data(), bytes.size()).files.size(), Max_Pack_Files);
}

// Parent steps are dropped, not resolved: "a/../../b" gives "a/b", not "b". Empty and "."
// components go too, at most four components remain, and a NUL ends the name. The NUL case passes
// its length, 3, because a plain literal would already stop at "a".
TEST(Show_Pack, NamesStayInsideTheDemoDirectory) {
    struct Case {
        std::string raw, safe;
    };
    // Has to be longer than Max_Component_Bytes for the cut to show.
    const std::string long_component(70, 'c');
    const Case cases[] = {
        {"sky.raw", "sky.raw"},
        {"DATA/Demo.Dat", "DATA/Demo.Dat"},
        {"/etc/passwd", "etc/passwd"},
        {"../../x", "x"},
        {"a/../../b", "a/b"},
        {"./.", ""},
        {"", ""},
        {"..", ""},
        {std::string("a\0b", 3), "a"},
        {"a//b/", "a/b"},
        {"a\\..\\b", "a\\..\\b"},  // one name: a backslash is no separator here
        {"1/2/3/4/5/6", "1/2/3/4"},
        {long_component + "/d", std::string(Max_Component_Bytes, 'c') + "/d"},
        {"...", "..."},
    };
    for (const Case& c : cases) EXPECT_EQ(Safe_Name(c.raw), c.safe) << c.raw;
}

TEST(Show_Pack, SettingsMeanTheirUnits) {
    Show_Pack p;
    p.length_code = 0;
    EXPECT_EQ(Show_Length(p), Audio_Rate_Hz / 10);
    // Lengths run in tenths of a second from code + 1: 79 gives 80 tenths, or 8 seconds, and 80
    // wraps round to one tenth.
    p.length_code = 79;
    EXPECT_EQ(Show_Length(p), 8 * Audio_Rate_Hz);
    p.length_code = 80;
    EXPECT_EQ(Show_Length(p), Audio_Rate_Hz / 10);
    p.memory_code = 0;
    EXPECT_EQ(Pool_Bytes(p), 1048576u);
    p.memory_code = 255;
    EXPECT_EQ(Pool_Bytes(p), 1048576u + 255u * 16384u);
    // Code 0 means no key at all, not a key at time 0; code 20 gives a single key one second in,
    // counted in samples.
    p.key_code = 0;
    EXPECT_TRUE(Key_Times(p).empty());
    p.key_code = 20;
    EXPECT_EQ(Key_Times(p), (std::vector<Sample_Time>{Audio_Rate_Hz}));
}

}  // namespace
}  // namespace zdemo::fuzz
