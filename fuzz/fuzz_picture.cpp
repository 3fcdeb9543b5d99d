// Pictures of any length as "sky.raw", loaded by Load_Picture while the
// Mode-X display is on (as the set-up and the ending load them), then copied
// into the back page and shown.
//
// The picture's bytes land in the background buffer as far as the file
// reaches, never beyond it; a file shorter than 76,800 bytes shows the EOF
// message once, from text mode, and the display is Mode-X again afterwards;
// the back page then holds the background buffer, pixel for pixel.
#include <algorithm>
#include <cstring>

#include "fuzz/fuzz_rig.h"

// Files a little past the picture's 76,800 bytes.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    zdemo::fuzz::Initialize(argc, argv, {"-max_len=80000"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zdemo;
    using namespace zdemo::fuzz;
    In_Private_Dir here;
    Write_File("sky.raw", data, size);
    Open_File_Guard files;
    Fuzz_Show show;
    Demo& d = show.d();
    Take_Areas(d, 65535);
    Set_Mode_X(d);
    d.display.back_page = Page_Offsets[2];
    Require(!Exits([&] { Load_Picture(d, "sky.raw"); }), "a picture file that opens never ends the run");

    Require(d.background.size() == Picture_Bytes, "the background buffer keeps its size");
    const std::size_t delivered = std::min(size, Picture_Bytes);
    Require(std::equal(data, data + delivered, d.background.begin()), "the file's bytes are the picture's");
    const char* eof = Message_Text(Message::Unexpected_Eof);
    const std::string expected = size < Picture_Bytes ? std::string(eof, std::strchr(eof, '$')) : std::string();
    Require(show.pc->console.transcript == expected, "a short picture shows the EOF message once, a whole one none");
    Require(show.pc->vga.Kind() == Display_Kind::Planar, "the display is Mode-X again");

    Copy_Picture_To_Page(d);
    const std::uint32_t page = d.display.back_page;
    Flip_Page(d);
    for (std::size_t i = 0; i < Picture_Bytes; i += 331) {
        const std::size_t x = i % Screen_Width;
        const std::size_t y = i / Screen_Width;
        Require(show.pc->vga.planes[x % 4][page + Row_Pitch * y + x / 4] == d.background[i],
                "the shown page holds the picture");
    }
    return 0;
}
