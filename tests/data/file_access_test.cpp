// File access: chunked reads through the Bounce_Buffer with their short-read
// behaviour, the stack of open files, DOS-style names, and the failures.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "data_rig.h"

namespace zdemo {
namespace {

using testing::Exits;
using testing::Pattern;
using testing::Scratch_Dir;
using testing::Seconds;
using testing::Show;
using testing::Text;
using Bytes = std::vector<std::uint8_t>;

class File_Access : public ::testing::Test {
protected:
    explicit File_Access(std::vector<Sample_Time> keys = {}) : s(std::move(keys)) {}
    ~File_Access() override {
        for (std::uint16_t h : opened) ::close(h);
        testing::Close_Pushed_Files(s.d());
    }
    std::uint16_t Open(const char* name) {
        const std::uint16_t h = File_Open(s.d(), name, Mode_Read);
        opened.push_back(h);
        return h;
    }
    // Writes the file and reads count bytes of it into area from position on.
    void Read_File(const char* name, const Bytes& contents, std::uint32_t count, Bytes& area,
                   std::uint32_t position = 0) {
        dir.Write(name, contents);
        File_Read(s.d(), Open(name), count, area, position);
    }
    Demo& d() { return s.d(); }
    std::span<const std::uint8_t> Bounce() const { return s.demo->files.Bounce_Buffer; }

    Scratch_Dir dir;
    Show s;
    std::vector<std::uint16_t> opened;
};

Bytes Slice(std::span<const std::uint8_t> v, std::size_t from, std::size_t to) {
    return Bytes(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
}

TEST_F(File_Access, ReadsInChunksOf8197Bytes) {
    struct Case {
        std::uint32_t bytes;
        std::uint16_t last_chunk;
        std::uint32_t chunks;
    };
    // 8,197 bytes in one read, 8,198 in two (8,197 and 1), a picture in ten.
    for (const Case c : {Case{8197, 8197, 1}, Case{8198, 1, 2}, Case{76800, 3027, 10}}) {
        SCOPED_TRACE(c.bytes);
        const Bytes file = Pattern(c.bytes, c.chunks);
        Bytes area(c.bytes, 0);
        Read_File("whole.bin", file, c.bytes, area);
        EXPECT_EQ(area, file);
        EXPECT_EQ(s.Transcript(), "");
        EXPECT_EQ(d().files.chunk, c.last_chunk);
        EXPECT_EQ(d().files.cursor, c.chunks * 8197);
        // The last read put its bytes at the start of the buffer; the rest
        // is still the chunk before it.
        const std::size_t last_start = (c.chunks - 1) * 8197;
        EXPECT_EQ(Slice(Bounce(), 0, c.last_chunk), Slice(file, last_start, c.bytes));
        if (c.chunks > 1) {
            EXPECT_EQ(Slice(Bounce(), c.last_chunk, 8197), Slice(file, last_start - 8197 + c.last_chunk, last_start));
        }
    }
}

TEST_F(File_Access, ZeroBytesMakeNoRead) {
    const Bytes file = Pattern(50, 3);
    dir.Write("f.bin", file);
    const std::uint16_t h = Open("f.bin");
    d().files.Bounce_Buffer.fill(0x5A);
    Bytes area(10, 0xAA);
    File_Read(d(), h, 0, area, 4);
    EXPECT_EQ(area, Bytes(10, 0xAA));
    EXPECT_EQ(Bounce()[0], 0x5A);
    EXPECT_EQ(s.Transcript(), "");
    EXPECT_EQ(d().files.remaining, 0u);
    EXPECT_EQ(d().files.cursor, 4u);
    // The file position has not moved: the next byte read is the first.
    File_Read(d(), h, 1, area, 0);
    EXPECT_EQ(area[0], file[0]);
}

TEST_F(File_Access, AShortReadCopiesTheWholeChunkWithStaleBytes) {
    // A 100-byte file read with a count of 8,197: the last 8,097 bytes come
    // from the earlier read that filled the buffer.
    const Bytes earlier = Pattern(8197, 11);
    Bytes scratch(8197);
    Read_File("earlier.bin", earlier, 8197, scratch);
    const Bytes file = Pattern(100, 40);
    Bytes area(8197, 0);
    Read_File("short.bin", file, 8197, area);
    EXPECT_EQ(s.Transcript(), Text(Message::Unexpected_Eof));
    EXPECT_EQ(Slice(area, 0, 100), file);
    EXPECT_EQ(Slice(area, 100, 8197), Slice(earlier, 100, 8197));
    EXPECT_EQ(d().files.remaining, 0u);
}

TEST(File_Read, AFileShortByMoreThanAChunkShowsOneMessageAndReadsNoFurther) {
    struct Case {
        std::uint32_t file_bytes;
        std::uint32_t count;
        std::uint32_t copied;  // whole chunks copied, up to the short one
    };
    Scratch_Dir dir;
    for (const Case c : {Case{100, 20000, 8197}, Case{9000, 30000, 16394}}) {
        SCOPED_TRACE(c.file_bytes);
        Show s;
        s.d().files.Bounce_Buffer.fill(0x5A);
        const Bytes file = Pattern(c.file_bytes, 5);
        dir.Write("short.bin", file);
        Bytes area(c.count, 0xAA);
        const std::uint16_t h = File_Open(s.d(), "short.bin", Mode_Read);
        File_Read(s.d(), h, c.count, area, 0);
        ::close(h);
        EXPECT_EQ(s.Transcript(), Text(Message::Unexpected_Eof));
        EXPECT_EQ(Slice(area, 0, c.file_bytes), file);
        // The short chunk's tail is what the buffer held: the full chunk
        // before it, or the 0x5A of no earlier read.
        for (std::uint32_t i = c.file_bytes; i < c.copied; ++i) {
            const std::uint8_t stale = c.file_bytes > 8197 ? file[i - 8197] : std::uint8_t{0x5A};
            ASSERT_EQ(area[i], stale) << i;
        }
        // The later chunks are not read: the area keeps what it held.
        EXPECT_EQ(Slice(area, c.copied, c.count), Bytes(c.count - c.copied, 0xAA));
    }
}

TEST_F(File_Access, AOneByteReadPastTheEndRepeatsTheFirstByteOfTheLastRead) {
    const Bytes file = {'X', 'Y', 'Z'};
    Bytes area(4, 0);
    dir.Write("xyz.bin", file);
    const std::uint16_t h = Open("xyz.bin");
    File_Read(d(), h, 3, area, 0);
    File_Read(d(), h, 1, area, 3);
    EXPECT_EQ(s.Transcript(), Text(Message::Unexpected_Eof));
    EXPECT_EQ(area, (Bytes{'X', 'Y', 'Z', 'X'}));
}

class File_Access_With_Keys : public File_Access {
protected:
    File_Access_With_Keys() : File_Access({Seconds(1), Seconds(2)}) {}
};

TEST_F(File_Access_With_Keys, AFailedReadShowsBothMessagesEachWaitingForAKey) {
    dir.Write("out.bin", std::string_view("abcdef"));
    // A handle open for writing only: every read of it fails.
    const int h = ::open("out.bin", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(h, 0);
    opened.push_back(static_cast<std::uint16_t>(h));
    d().files.Bounce_Buffer.fill(0x5A);
    Bytes area(6, 0);
    File_Read(d(), static_cast<std::uint16_t>(h), 6, area, 0);
    EXPECT_EQ(s.Transcript(), Text(Message::Read_Error) + Text(Message::Unexpected_Eof));
    EXPECT_EQ(s.clock->Now(), Seconds(2));
    EXPECT_EQ(area, Bytes(6, 0x5A));  // the chunk is copied all the same
}

TEST_F(File_Access_With_Keys, AShortReadOnThePlanarDisplayShowsItsMessageAndReturns) {
    dir.Write("empty.bin", Bytes{});
    Set_Mode_X(d());
    const std::uint8_t planar_mode = Get_Video_Mode(d());
    Bytes area(1, 0);
    File_Read(d(), Open("empty.bin"), 1, area, 0);
    EXPECT_EQ(s.Transcript(), Text(Message::Unexpected_Eof));
    EXPECT_EQ(s.clock->Now(), Seconds(1));
    EXPECT_EQ(Get_Video_Mode(d()), planar_mode);
}

TEST_F(File_Access, NothingIsWrittenPastTheEndOfTheArea) {
    const Bytes file = Pattern(100, 9);
    dir.Write("f.bin", file);
    const std::uint16_t h = Open("f.bin");
    Bytes memory(30, 0xAA);
    const std::span<std::uint8_t> area(memory.data() + 10, 10);
    // The chunk is cut at the area's end, but all 100 bytes are read.
    File_Read(d(), h, 100, area, 5);
    Bytes expected(30, 0xAA);
    std::copy_n(file.begin(), 5, expected.begin() + 15);
    EXPECT_EQ(memory, expected);
    EXPECT_EQ(s.Transcript(), "");
    File_Read(d(), h, 1, area, 40);  // past the area: nothing copied
    EXPECT_EQ(memory, expected);
    EXPECT_EQ(s.Transcript(), Text(Message::Unexpected_Eof));
}

TEST_F(File_Access, OpensDosNamesWithBackslashesAndAnyLetterCase) {
    std::filesystem::create_directories("Sub/Deeper");
    dir.Write("Sub/Deeper/Data.DAT", std::string_view("found"));
    dir.Write("mix.dat", std::string_view("lower"));
    dir.Write("MIX.DAT", std::string_view("upper"));
    struct Case {
        const char* name;
        const char* contents;
    };
    for (const Case c : {Case{"sub\\DEEPER\\data.dat", "found"}, Case{"Sub/Deeper/Data.DAT", "found"},
                         Case{"mix.dat", "lower"}, Case{"MIX.DAT", "upper"}}) {
        SCOPED_TRACE(c.name);
        Bytes area(5, 0);
        File_Read(d(), Open(c.name), 5, area, 0);
        EXPECT_EQ(std::string(area.begin(), area.end()), c.contents);
    }
    EXPECT_EQ(s.Transcript(), "");
}

TEST_F(File_Access, ADirectoryCannotBeOpenedWhateverItsName) {
    std::filesystem::create_directories("Folder/Inner");
    for (const char* name : {"Folder", "folder", "FOLDER\\inner", "Folder/Inner/", ".", ".."}) {
        SCOPED_TRACE(name);
        const std::size_t before = s.Transcript().size();
        const std::uint16_t free_before = static_cast<std::uint16_t>(d().files.free_entries);
        EXPECT_TRUE(Exits([&] { File_Open(d(), name, Mode_Read); }));
        EXPECT_TRUE(Exits([&] { File_Open_Push(d(), name, Mode_Read_Exclusive); }));
        EXPECT_EQ(s.Transcript().substr(before), Text(Message::Error_Opening) + Text(Message::Error_Opening));
        // The push failed at the open: no entry of the stack was taken.
        EXPECT_EQ(d().files.free_entries, free_before);
    }
}

TEST_F(File_Access, AFileThatCannotBeOpenedEndsTheRun) {
    EXPECT_TRUE(Exits([&] { File_Open(d(), "missing.dat", Mode_Read); }));
    EXPECT_EQ(s.Transcript(), Text(Message::Error_Opening));
    EXPECT_TRUE(Exits([&] { File_Open(d(), "", Mode_Read); }));
}

TEST_F(File_Access, FifteenPushesSucceedAndTheSixteenthEndsTheRunAfterTheOpen) {
    dir.Write("f.bin", std::string_view("x"));
    d().files.Open_File_Stack[3].Dir_Offset = 1234;
    d().files.Open_File_Stack[3].Dir_Count = 56;
    for (int i = 0; i < 15; ++i) {
        const std::uint16_t h = File_Open_Push(d(), "f.bin", Mode_Read_Exclusive);
        EXPECT_EQ(Current_Open_File(d()).File_Handle, h);
        EXPECT_EQ(&Current_Open_File(d()), &d().files.Open_File_Stack[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(d().files.Open_File_Stack[3].Dir_Offset, 1234u);  // the push fills only the handle
    EXPECT_EQ(d().files.Open_File_Stack[3].Dir_Count, 56u);
    EXPECT_EQ(d().files.free_entries, 0);

    // A sixteenth of a file that does not exist fails at the open ...
    EXPECT_TRUE(Exits([&] { File_Open_Push(d(), "missing.bin", Mode_Read_Exclusive); }));
    EXPECT_EQ(s.Transcript(), Text(Message::Error_Opening));
    EXPECT_EQ(d().files.free_entries, 0);
    // ... and one that does, at the stack; the file stays open.
    const int next_handle = ::dup(0);
    ::close(next_handle);
    EXPECT_TRUE(Exits([&] { File_Open_Push(d(), "f.bin", Mode_Read_Exclusive); }));
    EXPECT_EQ(::close(next_handle), 0);
    EXPECT_EQ(s.Transcript(), Text(Message::Error_Opening) + Text(Message::Out_Of_Files));
    EXPECT_EQ(d().files.free_entries, 0);
    EXPECT_EQ(d().files.next_free, 15);
}

TEST_F(File_Access, AFailedSeekOrCloseEndsTheRun) {
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    const std::uint16_t pipe = Open("pipe");  // opens at once with no writer
    EXPECT_TRUE(Exits([&] { File_Seek(d(), pipe, 6); }));
    EXPECT_EQ(s.Transcript(), Text(Message::Lseek_Error));

    dir.Write("f.bin", std::string_view("x"));
    const std::uint16_t h = File_Open(d(), "f.bin", Mode_Read);
    File_Close(d(), h);
    EXPECT_TRUE(Exits([&] { File_Close(d(), h); }));
    EXPECT_EQ(s.Transcript(), Text(Message::Lseek_Error) + Text(Message::Close_Error));
}

}  // namespace
}  // namespace zdemo
