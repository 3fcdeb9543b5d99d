/*
 * Emulates the VGA's registers, palette and four memory planes. A mode set clears the planes,
 * loads a register set straight into the arrays and restores the default palette; after that, port
 * writes change the same registers one at a time. Kind and Display_Rows work out the picture's
 * shape from the current state on each call, while Write and Fill store bytes in the planes the
 * map mask selects.
 */
#include <algorithm>

#include "pc/pc.h"

namespace zdemo {

namespace {

// Registers as the BIOS leaves them after a mode set (only those the
// emulation reads or the show writes).
void Program_Mode_13h(Vga& vga) {
    vga.seq.fill(0);
    vga.seq[Seq_Clocking_Mode] = 0x01;
    vga.seq[Seq_Map_Mask] = 0x0F;
    vga.seq[Seq_Memory_Mode] = 0x0E;  // chain-4 on
    vga.crtc.fill(0);
    vga.crtc[Crtc_Vertical_Total] = 0xBF;
    vga.crtc[Crtc_Overflow] = 0x1F;
    vga.crtc[Crtc_Max_Scan_Line] = 0x41;  // each row scanned twice
    vga.crtc[Crtc_Vertical_Retrace_Start] = 0x9C;
    vga.crtc[Crtc_Vertical_Retrace_End] = 0x8E;
    vga.crtc[Crtc_Vertical_Display_End] = 0x8F;  // 400 scan lines
    vga.crtc[Crtc_Offset] = 0x28;                // 80 bytes per row
    vga.crtc[Crtc_Underline_Location] = 0x40;
    vga.crtc[Crtc_Start_Vertical_Blank] = 0x96;
    vga.crtc[Crtc_End_Vertical_Blank] = 0xB9;
    vga.crtc[Crtc_Mode_Control] = 0xA3;
    vga.misc_output = 0x63;
}

void Program_Text_Mode(Vga& vga) {
    vga.seq.fill(0);
    vga.seq[Seq_Clocking_Mode] = 0x00;
    vga.seq[Seq_Map_Mask] = 0x03;
    vga.seq[Seq_Memory_Mode] = 0x02;
    vga.crtc.fill(0);
    vga.crtc[Crtc_Vertical_Total] = 0xBF;
    vga.crtc[Crtc_Overflow] = 0x1F;
    // The low five bits give 15 + 1 = 16 scan lines a row, so the 400 lines make 25 text rows.
    vga.crtc[Crtc_Max_Scan_Line] = 0x4F;
    vga.crtc[Crtc_Vertical_Retrace_End] = 0x8E;
    vga.crtc[Crtc_Vertical_Display_End] = 0x8F;
    vga.crtc[Crtc_Offset] = 0x28;
    vga.crtc[Crtc_Underline_Location] = 0x1F;
    vga.crtc[Crtc_Mode_Control] = 0xA3;
    vga.misc_output = 0x67;
}

}  // namespace

void Vga::Out8(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case Port_Seq_Index:
        seq_index = value;
        break;
    case Port_Seq_Data:
        if (seq_index < seq.size()) seq[seq_index] = value;
        break;
    case Port_Crtc_Index:
        crtc_index = value;
        break;
    case Port_Crtc_Data:
        if (crtc_index >= crtc.size()) break;
        // CRTC registers 0 to 7 ignore writes while the protect bit is set, so a program has to
        // clear it in Vertical Retrace End first.
        if (crtc_index <= 7 && (crtc[Crtc_Vertical_Retrace_End] & Crtc_Protect_Registers)) break;
        crtc[crtc_index] = value;
        break;
    case Port_Misc_Output:
        misc_output = value;
        break;
    case Port_Dac_Write_Index:
        dac_write_index = value;
        // Selecting a colour restarts at its red component, even if the previous colour was left
        // half written.
        dac_component = 0;
        break;
    case Port_Dac_Data:
        // The DAC keeps the low 6 bits of what it receives.
        dac[static_cast<std::size_t>(dac_write_index) * 3 + dac_component] = static_cast<std::uint8_t>(value & 0x3F);
        if (++dac_component == 3) {
            dac_component = 0;
            // The 8-bit index wraps from 255 to 0, which keeps the next store inside the DAC
            // array.
            dac_write_index = static_cast<std::uint8_t>(dac_write_index + 1);
        }
        break;
    default:
        break;
    }
}

void Vga::Out16(std::uint16_t port, std::uint16_t value) {
    // The low byte goes first because it selects the register that the high byte then fills:
    // 0x0F02 sent to the sequencer's index port puts 0x0F in register 2.
    Out8(port, static_cast<std::uint8_t>(value & 0xFF));
    Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

Display_Kind Vga::Kind() const {
    if (bios_mode == 3) return Display_Kind::Text;
    // Clearing chain-4 through the ports is enough to turn mode 0x13 planar; bios_mode stays 0x13.
    if (seq[Seq_Memory_Mode] & Seq_Memory_Mode_Chain_4) return Display_Kind::Chained;
    return Display_Kind::Planar;
}

int Vga::Display_Rows() const {
    // Overflow bits 1 and 6 supply bits 8 and 9 of the display end. In mode 0x13, 0x8F with
    // overflow 0x1F gives 0x18F = 399, so 400 scan lines at 2 per row make 200 rows.
    const int display_end = crtc[Crtc_Vertical_Display_End] | ((crtc[Crtc_Overflow] & 0x02) << 7) |
                            ((crtc[Crtc_Overflow] & 0x40) << 3);
    const int scan_lines = display_end + 1;
    int per_row = (crtc[Crtc_Max_Scan_Line] & 0x1F) + 1;
    if (crtc[Crtc_Max_Scan_Line] & 0x80) per_row *= 2;
    return scan_lines / per_row;
}

void Vga::Write(std::uint32_t offset, std::uint8_t value) {
    const std::uint8_t mask = Map_Mask();
    const std::uint32_t at = offset & (Vga_Plane_Bytes - 1);
    for (int p = 0; p < 4; ++p)
        if (mask & (1 << p)) planes[static_cast<std::size_t>(p)][at] = value;
}

void Vga::Fill(std::uint32_t offset, std::uint32_t count, std::uint8_t value) {
    const std::uint8_t mask = Map_Mask();
    for (int p = 0; p < 4; ++p) {
        if (!(mask & (1 << p))) continue;
        auto& plane = planes[static_cast<std::size_t>(p)];
        // The window is 64 KiB per plane; a fill that runs past its end wraps.
        for (std::uint32_t i = 0; i < count;) {
            const std::uint32_t at = (offset + i) & (Vga_Plane_Bytes - 1);
            // For offset 0xFFF0 and count 0x20, the first run is 16 bytes up to the plane's end
            // and the second is 16 bytes from address 0.
            const std::uint32_t run = std::min(count - i, Vga_Plane_Bytes - at);
            std::fill_n(plane.begin() + at, run, value);
            i += run;
        }
    }
}

void Vga::Set_Mode(std::uint8_t mode) {
    for (auto& plane : planes) plane.fill(0);
    if (mode == 0x13) {
        Program_Mode_13h(*this);
    } else {
        Program_Text_Mode(*this);
        // Any mode other than 0x13 is recorded as text mode 3, which Kind tests for.
        mode = 3;
    }
    bios_mode = mode;
    seq_index = 0;
    crtc_index = 0;
    Load_Default_Dac();
}

void Vga::Load_Default_Dac() {
    dac = Default_Vga_Palette();
    dac_write_index = 0;
    dac_component = 0;
}

}  // namespace zdemo
