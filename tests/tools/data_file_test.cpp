// The inspector's reading of a data file: what it says of files that break
// the loader's limits, message by message and in the order it finds them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/assets/data_file.h"

namespace zdemo::tools::assets {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An offset other than 0 changes only what the entry says. The bytes are still stored in turn, so
// a case can point an entry past the end.
struct Payload {
    std::string name;  // up to 8 characters, padded with blanks
    // 1 is a model, 2 an object, 3 the palette record; the 9 used below is none of them.
    std::uint8_t type = 0;
    Bytes bytes;
    std::uint32_t offset = 0;  // where the entry says the payload is; 0: where it stands
};

// Writes the low n bytes of v, least significant first, over bytes that must already exist: b
// needs at least at + n of them. 17152 (0x4300) in four bytes becomes 00 43 00 00.
void Put_Le(Bytes& b, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The header, the payloads one after another, then the directory.
Bytes File_Of(const std::vector<Payload>& payloads) {
    Bytes file(6);
    std::vector<std::uint32_t> offsets;
    for (const Payload& p : payloads) {
        // Taken before the bytes go in, while file.size() is still where this payload starts. The
        // first one stands at 6, right after the header.
        offsets.push_back(p.offset ? p.offset : static_cast<std::uint32_t>(file.size()));
        file.insert(file.end(), p.bytes.begin(), p.bytes.end());
    }
    // With no entry appended yet, the file's size is the directory's offset. Payloads of 24 and
    // 17152 bytes put it at 6 + 24 + 17152 = 17182.
    Put_Le(file, 0, file.size(), 4);
    Put_Le(file, 4, payloads.size(), 2);
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        // Name at 0, type at 8, offset at 9, size at 13. The blanks pad a short name; one over 8
        // characters would run into the fields behind it.
        Bytes e(17, ' ');
        for (std::size_t c = 0; c < payloads[i].name.size(); ++c) e[c] = static_cast<std::uint8_t>(payloads[i].name[c]);
        e[8] = payloads[i].type;
        Put_Le(e, 9, offsets[i], 4);
        Put_Le(e, 13, payloads[i].bytes.size(), 4);
        file.insert(file.end(), e.begin(), e.end());
    }
    return file;
}

// Zeros but for the model's name at bytes 16 to 23, padded with blanks. A size below 24 cuts the
// name short instead of writing past the end.
Bytes Object_Payload(const std::string& model, std::size_t size) {
    Bytes b(size, 0);
    for (std::size_t c = 0; c < 8 && 16 + c < size; ++c)
        b[16 + c] = c < model.size() ? static_cast<std::uint8_t>(model[c]) : ' ';
    return b;
}

struct Case {
    const char* what;
    Bytes file;
    std::vector<std::string> errors;
    std::vector<std::string> notes;
};

const std::vector<std::string> No_Script_Objects = {
    "no object \"rp\": the show's script needs it",
    "no object \"dship\": the show's script needs it",
    "no object \"rpr\": the show's script needs it",
    "no object \"rpp\": the show's script needs it",
};

// Takes a by value, so the shared list stays as it is and calls can nest to spell out the expected
// order.
std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Data_File_Report, TellsEveryBrokenLimitInTheOrderFound) {
    Bytes palette(10, 0);
    // One record draws two notes: 10 bytes are too few, and 70 is above 63, the most that 6 bits
    // hold.
    palette[2] = 70;
    const std::vector<Case> cases = {
        {"too short", Bytes(3, 0), {"the file has 3 bytes: too short for the 6-byte header"}, {}},
        {"directory past the end",
         Bytes{6, 0, 0, 0, 2, 0},
         {"the directory (2 entries at 6) runs past the end of the file (6 bytes)"},
         {}},
        {"empty directory",
         Bytes{6, 0, 0, 0, 0, 0},
         {},
         Then(Then({"the directory is empty: the show finds no object and stops at once"}, No_Script_Objects),
              {"no palette record: every polygon and star is drawn in colour 3"})},
        {"every kind of entry broken",
         File_Of({
             {"cube", 1, Bytes(3, 0)},
             {"ob", 2, Object_Payload("zz", 24)},
             {"big", 2, Object_Payload("cube", 30)},
             {"junk", 9, Bytes(4, 0)},
             {"pal", 3, palette},
             {"far", 2, Object_Payload("cube", 24), 99999},
             {"model", 1, Bytes{1, 0, 0, 0}},
         }),
         {
             "model \"cube\": 3 bytes, less than its 4-byte header",
             "object \"big\": 30 bytes, more than the 24 an object holds",
             "entry 5 (\"far\"): its payload (24 bytes at 99999) runs past the end of the file",
             "model \"model\": 1 points and 0 polygons need 12 bytes, the entry has 4",
             "object \"ob\" shows model \"zz\", which the file does not hold",
         },
         Then(Then({"entry 3 (\"junk\"): type 9 is not a model, object or palette record; the loader skips it",
                    "the palette record has 10 bytes: the rest keeps the loader's start values (shade entries 3)"},
                   No_Script_Objects),
              {"palette byte 2 is 70: the DAC keeps only its low 6 bits"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Data_File_Report r = Read_Data_File(c.file);
        // Whole lists are compared, so a missing, extra or swapped message fails. The unknown
        // model "zz" comes last among the errors although its object is the second entry.
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_EQ(r.notes, c.notes);
    }
}

TEST(Data_File_Report, ReadsTheDirectoryAndThePayloads) {
    const Bytes file = File_Of({{"cube", 2, Object_Payload("cube", 24)}, {"pal", 3, Bytes(17152, 1)}});
    const Data_File_Report r = Read_Data_File(file);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].name, "cube");
    EXPECT_EQ(r.entries[0].offset, 6u);
    // The first payload's 6 + 24 bytes put the second at 30.
    EXPECT_EQ(r.entries[1].offset, 30u);
    EXPECT_EQ(r.entries[1].size, 17152u);
    ASSERT_EQ(r.objects.size(), 1u);
    // The name comes back without the blanks that pad it to 8 characters.
    EXPECT_EQ(r.objects[0].model, "cube");
    EXPECT_EQ(r.palette_record, Bytes(17152, 1));
    EXPECT_EQ(r.dir_count, 2);
}

}  // namespace
}  // namespace zdemo::tools::assets
