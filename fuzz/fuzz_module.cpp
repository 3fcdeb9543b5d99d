// Any bytes as "sound.s3m", through the start-up's music calls and a few
// seconds of playing on the virtual clock: Music_Read_Title, Music_Load,
// Music_Start, then the waits on the music, one player tick at a time, with
// libxmp rendering each tick and the three queries worked out from the
// module's own patterns and orders.
//
// The title stays inside its 28 bytes, the blank and the '$' after it; a
// module libxmp does not take is refused; one it takes plays without any
// query leaving its range.
#include <algorithm>
#include <cstring>

#include "fuzz/fuzz_rig.h"

namespace {

constexpr zdemo::Sample_Time Play_Frames = 3 * zdemo::Audio_Rate_Hz;
constexpr std::uint16_t Order_List_Room = 256;

}  // namespace

// Modules of up to 256 KiB: the show's own is some 130 KB.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    zdemo::fuzz::Initialize(argc, argv, {"-max_len=262144", "-entropic_scale_per_exec_time=1"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zdemo;
    using namespace zdemo::fuzz;
    In_Private_Dir here;
    Write_File("sound.s3m", data, size);
    Open_File_Guard files;
    Fuzz_Show show;
    Demo& d = show.d();
    Require(Music_Init(d, 0, 22500, 1024), "the virtual clock gives an audio output");

    auto& title = d.driver.Title_Buffer;
    const int format = Music_Read_Title(d, "sound.s3m", title.data());
    Require(title[Title_Bytes] == ' ' && title[Title_Bytes + 1] == '$', "the title's blank and '$' stay");
    const bool s3m = size >= 48 && std::memcmp(data + 44, "SCRM", 4) == 0;
    Require((format == Format_S3m) == s3m, "format code 1 exactly for \"SCRM\" at offset 44");
    if (s3m) Require(std::equal(title.begin(), title.begin() + Title_Bytes, data), "an S3M title is its first 28 bytes");
    if (format == Format_Unknown)
        Require(std::all_of(title.begin(), title.begin() + Title_Bytes, [](std::uint8_t b) { return b == ' '; }),
                "an unreadable title leaves the blanks");

    if (!Music_Load(d, "sound.s3m", d.driver.Module_Record.data(), 5)) return 0;
    Music_Start(d, d.driver.Module_Record.data(), 0);
    while (show.pc->Now() < Play_Frames) {
        Music_Wait_Tick(d);
        Require(Channel_Level(d) <= 64, "Channel_Level stays within 0 to 64");
        Require(Sounding_Order(d) < Order_List_Room && Advanced_Order(d) < Order_List_Room,
                "the order positions lie in the order list");
    }
    return 0;
}
