// The Mode-X display: 320x240 in 256 colours with the planes addressed
// separately, three pages in display memory, and the page flip.
#include "data/data.h"
#include "display/display.h"
#include "driver/demo.h"
#include "platform/platform.h"

namespace zdemo {

namespace {

// A 16-bit write to an index port: the register index in the low byte, the
// value in the high byte.
void Out_Indexed(Demo& d, std::uint16_t port, std::uint8_t index, std::uint8_t value) {
    d.pc.vga.Out16(port, static_cast<std::uint16_t>((value << 8) | index));
}

struct Register_Write {
    std::uint16_t port;
    std::uint8_t index;  // unused for the Miscellaneous Output register
    std::uint8_t value;
};

// From mode 0x13 to 320x240 unchained, in this order. With their high bits
// in the Overflow register the vertical values give a display end of 479, a
// retrace start of 490 and a blanking start of 487: 480 scan lines, which
// mode 0x13's line doubling turns into 240 rows. The sequencer is not reset
// around the clock change, and the Map Mask stays as the BIOS set it.
constexpr Register_Write Mode_X_Registers[] = {
    {Port_Seq_Index, Seq_Memory_Mode, 0x06},               // chain-4 and odd/even off
    {Port_Crtc_Index, Crtc_Mode_Control, 0xE3},            // byte addressing
    {Port_Crtc_Index, Crtc_Underline_Location, 0x00},      // doubleword addressing off
    {Port_Misc_Output, 0, 0xE3},                           // 25 MHz clock, 480-line sync polarities
    {Port_Crtc_Index, Crtc_Vertical_Retrace_End, 0x2C},    // lifts the protection of registers 0 to 7
    {Port_Crtc_Index, Crtc_Vertical_Total, 0x0D},
    {Port_Crtc_Index, Crtc_Overflow, 0x3E},
    {Port_Crtc_Index, Crtc_Vertical_Retrace_Start, 0xEA},
    {Port_Crtc_Index, Crtc_Vertical_Retrace_End, 0xAC},    // protects them again
    {Port_Crtc_Index, Crtc_Vertical_Display_End, 0xDF},
    {Port_Crtc_Index, Crtc_Start_Vertical_Blank, 0xE7},
    {Port_Crtc_Index, Crtc_End_Vertical_Blank, 0x06},
};

}  // namespace

void Set_Mode_X(Demo& d) {
    // The BIOS clears display memory and loads its default colours.
    Set_Video_Mode(d, Mode_13h);
    for (const Register_Write& w : Mode_X_Registers) {
        if (w.port == Port_Misc_Output)
            d.pc.vga.Out8(w.port, w.value);
        else
            Out_Indexed(d, w.port, w.index, w.value);
    }
}

void Clear_Page(Demo& d, std::uint8_t colour) {
    // All four planes at once: each byte written sets four pixels.
    Out_Indexed(d, Port_Seq_Index, Seq_Map_Mask, 0x0F);
    d.pc.vga.Fill(d.display.back_page, Page_Bytes, colour);
}

void Flip_Page(Demo& d) {
    const std::uint32_t page = d.display.back_page;
    Out_Indexed(d, Port_Crtc_Index, Crtc_Start_High, static_cast<std::uint8_t>((page >> 8) & 0xFF));
    Out_Indexed(d, Port_Crtc_Index, Crtc_Start_Low, static_cast<std::uint8_t>(page & 0xFF));
    // The VGA takes the new start address at its next frame; nothing waits
    // for the retrace.
    std::uint32_t next = page + Page_Bytes;
    if (next > Page_Offsets[2]) next = 0;
    d.display.back_page = next;
    // The frame's time passes once the page it drew is the one shown.
    d.pc.Pay_Frame();
}

}  // namespace zdemo
