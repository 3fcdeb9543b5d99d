// Console output and the BIOS services. On the DOS PC each of these was a
// real-mode interrupt through one shared register block; here each is a call
// on the emulated PC with the same observable result.
#include "driver/demo.h"
#include "platform/platform.h"

namespace zdemo {

// A '$' ends the text and is not written itself. A zero byte does not stop the loop, so every
// string passed in must carry the '$', as the one in Print_Crlf does.
void Print_Text(Demo& d, const char* text) {
    for (const char* p = text; *p != '$'; ++p) d.pc.console.Write(static_cast<std::uint8_t>(*p));
}

void Print_Char(Demo& d, std::uint8_t c) { d.pc.console.Write(c); }

void Print_Crlf(Demo& d) { Print_Text(d, "\r\n$"); }

// Writes thirteen characters whatever the value: ten digit places and three separators, with
// blanks for leading zeros and their commas. 1234 comes out as eight blanks and then 1,234, so
// columns of numbers line up.
void Print_Decimal(Demo& d, std::uint32_t value) {
    std::uint32_t divisor = 1000000000;
    std::uint32_t remainder = value;
    bool printed = false;
    for (int position = 9; position >= 0; --position) {
        const std::uint32_t digit = remainder / divisor;
        remainder %= divisor;
        // The units place is exempt from blanking, so a value of 0 still shows one 0.
        if (digit == 0 && !printed && position != 0) {
            Print_Char(d, ' ');
        } else {
            Print_Char(d, static_cast<std::uint8_t>('0' + digit));
            printed = true;
        }
        if (position == 9 || position == 6 || position == 3) Print_Char(d, printed ? ',' : ' ');
        divisor /= 10;
    }
}

bool Key_Waiting(Demo& d) { return d.pc.Key_Waiting(); }

void Read_Key(Demo& d) { d.pc.Read_Key(); }

std::uint8_t Get_Video_Mode(Demo& d) { return d.pc.vga.bios_mode; }

// The console's text is cleared along with the mode change.
void Set_Video_Mode(Demo& d, std::uint8_t mode) {
    d.pc.vga.Set_Mode(mode);
    d.pc.console.Clear_Screen();
}

// The table holds three bytes per register, each cut to the six bits a DAC component has.
void Set_Dac_Block(Demo& d, int first_register, int count, const std::uint8_t* table) {
    for (int i = 0; i < count; ++i) {
        const int reg = first_register + i;
        // A register out of range is skipped but still uses up its three table bytes, so later
        // registers keep their own colours.
        if (reg < 0 || reg >= Dac_Entries) continue;
        for (int c = 0; c < 3; ++c)
            d.pc.vga.dac[static_cast<std::size_t>(reg * 3 + c)] =
                static_cast<std::uint8_t>(table[static_cast<std::size_t>(i * 3 + c)] & 0x3F);
    }
}

bool Allocate_Descriptor(Demo& d, int* descriptor) { return d.pc.extender.Allocate_Descriptor(descriptor); }

void Set_Descriptor_Base(Demo& d, int descriptor, std::uint32_t linear) {
    d.pc.extender.Set_Descriptor_Base(descriptor, linear);
}

bool Allocate_High_Memory(Demo& d, std::uint32_t size, std::uint32_t* offset) {
    return d.pc.extender.Allocate_High_Memory(size, offset);
}

std::uint32_t High_Memory_Free(Demo& d) { return d.pc.extender.High_Memory_Free(); }

}  // namespace zdemo
