// The host's memory running out inside the music's start-up: the card that
// cannot be made and the module that cannot be read are the player's own
// failures, with their own lines, never an exception out of the start-up.
//
// This program replaces the global operator new so that one allocation of
// a chosen size fails, as it would on a host out of memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "music_rig.h"

namespace {

std::atomic<std::size_t> failing_size{0};

void* Allocate(std::size_t size) {
    const std::size_t fail = failing_size.load();
    if (fail != 0 && size == fail) throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace zdemo {
namespace {

namespace s3m = tools::s3m;
using testing::Closing_Line;
using testing::Play;
using testing::Scratch_Dir;
using testing::Show;
using testing::Test_Song;

std::string N(std::uint32_t v) {
    Show s;
    Print_Decimal(s.d(), v);
    return s.Transcript();
}

TEST(Music_Memory, AModuleTheHostCannotReadDidNotLoad) {
    Scratch_Dir dir;
    s3m::Song song = Test_Song(3, 1);
    song.title = "memory";
    song.orders = {0};
    song.patterns[0].rows[0][0] = Play();
    const std::vector<std::uint8_t> module = s3m::Write_S3m(song);
    dir.Write("sound.s3m", module);
    std::string title = "memory";
    title.resize(28, '\0');
    const std::string card = "Card type: " + N(2) + "\r\nPort: " + N(0) + "\r\nIRQ: " + N(0) + "\r\nDMA: " + N(0) + "\r\n";

    Show s;
    failing_size = module.size();  // the buffer the whole file is read into
    const int code = s.Run();
    failing_size = 0;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(s.Transcript(), card + N(1) + "\r\n" + title + " S3M did not load.\r\n" + std::string(Closing_Line));
    EXPECT_EQ(High_Memory_Free(s.d()), Extender::Default_Pool_Bytes) << "a module that did not load takes nothing";
}

}  // namespace
}  // namespace zdemo
