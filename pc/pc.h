// The emulated PC: the state that DOS, the BIOS, the VGA, the extender and
// the sound card hold, as plain data. There is no SDL here; a test builds a
// Pc, drives it and looks inside. The machine meets the world only through
// the Host of pc/host.h, which it calls when time passes or a key is
// awaited.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace zdemo {

class Host;

// Emulated time is counted in sample frames of the host's 48,000 Hz audio,
// from 0 when the machine starts. A 60 Hz refresh is 800 of them.
using Sample_Time = std::int64_t;
constexpr int Audio_Rate_Hz = 48000;
constexpr int Refresh_Rate_Hz = 60;
constexpr Sample_Time Samples_Per_Refresh = Audio_Rate_Hz / Refresh_Rate_Hz;

// ---------------------------------------------------------------- console

constexpr int Text_Columns = 80;
constexpr int Text_Rows = 25;

// What DOS writes to standard output, and the 80x25 text screen that the
// same bytes appear on while the display is in text mode 3.
struct Console {
    std::string transcript;            // every byte written to standard output
    std::size_t flushed_bytes = 0;     // how much of it the host has passed on
    std::array<std::uint8_t, Text_Columns * Text_Rows> screen{};  // characters, row after row
    int cursor_row = 0;
    int cursor_col = 0;

    void Write(std::uint8_t byte);       // DOS display character
    void Clear_Screen();                 // a mode set clears the screen and homes the cursor
    std::string_view Unflushed() const { return std::string_view(transcript).substr(flushed_bytes); }
    void Mark_Flushed() { flushed_bytes = transcript.size(); }
    std::string Screen_Row(int row) const;  // one row of the text screen, trailing blanks kept
};

// ---------------------------------------------------------------- VGA

constexpr std::uint32_t Vga_Plane_Bytes = 65536;
constexpr int Dac_Entries = 256;

// VGA ports the show writes.
constexpr std::uint16_t Port_Seq_Index = 0x3C4;
constexpr std::uint16_t Port_Seq_Data = 0x3C5;
constexpr std::uint16_t Port_Misc_Output = 0x3C2;
constexpr std::uint16_t Port_Dac_Write_Index = 0x3C8;
constexpr std::uint16_t Port_Dac_Data = 0x3C9;
constexpr std::uint16_t Port_Crtc_Index = 0x3D4;
constexpr std::uint16_t Port_Crtc_Data = 0x3D5;

// Sequencer registers, by the index written to Port_Seq_Index.
constexpr std::uint8_t Seq_Clocking_Mode = 0x01;  // dot clock, 8/9-dot characters, screen off
constexpr std::uint8_t Seq_Map_Mask = 0x02;       // planes a CPU write reaches, bits 0 to 3
constexpr std::uint8_t Seq_Memory_Mode = 0x04;    // chain-4 (bit 3), odd/even off (bit 2), extended memory
constexpr std::uint8_t Seq_Memory_Mode_Chain_4 = 0x08;

// CRTC registers, by the index written to Port_Crtc_Index.
constexpr std::uint8_t Crtc_Vertical_Total = 0x06;          // scan lines per frame, low 8 bits
constexpr std::uint8_t Crtc_Overflow = 0x07;                // bits 8 and 9 of the vertical values
constexpr std::uint8_t Crtc_Max_Scan_Line = 0x09;           // scan lines per row less one; bit 7 doubles them
constexpr std::uint8_t Crtc_Start_High = 0x0C;              // Start Address High: the shown page's offset
constexpr std::uint8_t Crtc_Start_Low = 0x0D;               // Start Address Low
constexpr std::uint8_t Crtc_Vertical_Retrace_Start = 0x10;  // scan line the retrace begins on, low 8 bits
constexpr std::uint8_t Crtc_Vertical_Retrace_End = 0x11;    // retrace end; bit 7 protects registers 0 to 7
constexpr std::uint8_t Crtc_Vertical_Display_End = 0x12;    // last scan line shown, low 8 bits
constexpr std::uint8_t Crtc_Offset = 0x13;                  // the distance from one row to the next, in words
constexpr std::uint8_t Crtc_Underline_Location = 0x14;      // bit 6: doubleword addressing
constexpr std::uint8_t Crtc_Start_Vertical_Blank = 0x15;    // scan line blanking begins on, low 8 bits
constexpr std::uint8_t Crtc_End_Vertical_Blank = 0x16;      // scan line blanking ends on
constexpr std::uint8_t Crtc_Mode_Control = 0x17;            // bit 6: byte addressing; bit 7: sync on
constexpr std::uint8_t Crtc_Protect_Registers = 0x80;       // the protect bit of Crtc_Vertical_Retrace_End

// What the monitor is being sent, as the registers define it.
enum class Display_Kind : std::uint8_t {
    Text,     // BIOS mode 3, 80x25 characters
    Chained,  // BIOS mode 0x13, 320x200, chain-4 addressing
    Planar,   // chain-4 off: unchained 320 wide, rows from the CRTC (240 in Mode-X)
};

struct Vga {
    // On a cache line, so that the pages (at multiples of 19,200 bytes, 64
    // bytes each) are too.
    alignas(64) std::array<std::array<std::uint8_t, Vga_Plane_Bytes>, 4> planes{};
    std::array<std::uint8_t, 8> seq{};
    std::array<std::uint8_t, 0x19> crtc{};
    std::uint8_t seq_index = 0;
    std::uint8_t crtc_index = 0;
    std::uint8_t misc_output = 0;
    std::array<std::uint8_t, Dac_Entries * 3> dac{};  // 6-bit red, green, blue
    std::uint8_t dac_write_index = 0;
    std::uint8_t dac_component = 0;
    std::uint8_t bios_mode = 3;

    void Out8(std::uint16_t port, std::uint8_t value);
    void Out16(std::uint16_t port, std::uint16_t value);  // index in the low byte, value in the high byte
    std::uint8_t Map_Mask() const { return static_cast<std::uint8_t>(seq[Seq_Map_Mask] & 0x0F); }
    std::uint16_t Start_Address() const {
        return static_cast<std::uint16_t>((crtc[Crtc_Start_High] << 8) | crtc[Crtc_Start_Low]);
    }
    Display_Kind Kind() const;
    int Display_Rows() const;  // rows of pixels the CRTC shows in a graphics mode

    // Display memory writes through the Map Mask: every selected plane gets the byte.
    void Write(std::uint32_t offset, std::uint8_t value);
    void Fill(std::uint32_t offset, std::uint32_t count, std::uint8_t value);

    // The BIOS's part: a mode set clears display memory, programs the
    // registers for the mode and loads the default colours.
    void Set_Mode(std::uint8_t mode);
    void Load_Default_Dac();
};

// The standard VGA colours that a BIOS mode set loads, 6 bits per component.
const std::array<std::uint8_t, Dac_Entries * 3>& Default_Vga_Palette();

// 6-bit DAC value to an 8-bit screen intensity: (v << 2) | (v >> 4).
constexpr std::uint8_t Dac_To_8bit(std::uint8_t v) {
    return static_cast<std::uint8_t>(((v & 0x3F) << 2) | ((v & 0x3F) >> 4));
}

// ---------------------------------------------------------------- keyboard

// The BIOS keyboard buffer: 16 keystrokes (scan code high, character low).
// A key that arrives when it is full is dropped, as the BIOS does with a beep.
struct Keyboard {
    static constexpr int Capacity = 16;
    std::array<std::uint16_t, Capacity> keys{};
    int head = 0;
    int count = 0;

    bool Push(std::uint16_t keystroke);
    bool Pop(std::uint16_t* keystroke);
    bool Empty() const { return count == 0; }
};

// ---------------------------------------------------------------- extender

// The extender's extended memory: blocks follow one another upward from the
// bottom of the pool and are never given back; eight descriptors.
struct Extender {
    static constexpr int Descriptor_Pool = 8;
    static constexpr std::uint32_t Default_Pool_Bytes = 16777216;
    std::uint32_t pool_bytes = Default_Pool_Bytes;
    std::uint32_t next_block = 0;  // offset of the next block from the pool's base
    int descriptors_used = 0;
    std::array<std::uint32_t, Descriptor_Pool> descriptor_base{};
    // The host's own memory for the areas the extender grants: no bound but
    // the machine's by default; a test sets one to stand for a host that is
    // short of memory.
    std::uint64_t host_bytes_left = UINT64_MAX;

    std::uint32_t High_Memory_Free() const { return pool_bytes - next_block; }
    bool Allocate_High_Memory(std::uint32_t size, std::uint32_t* offset);
    bool Allocate_Descriptor(int* descriptor);
    void Set_Descriptor_Base(int descriptor, std::uint32_t linear);
    // Counts `bytes` of the host's memory off the bound; false past it.
    bool Take_Host_Bytes(std::uint64_t bytes);
};

// ---------------------------------------------------------------- sound card

// What the sound card's player tells of the music: three values, each one
// atomic, changed at the start of player ticks by whoever renders the sound
// (the audio thread in real time, the virtual clock otherwise) and read by
// the show and by the hosts that write them beside each refresh.
// Sounding_Order is the order of the row sounding (254 during the very first
// row); Advanced_Order the order the player moves on to; Channel_Level the
// first channel's level, 0 to 64. Before the first tick they read 0, 254
// and 0.
struct Music_Queries {
    std::atomic<std::uint16_t> Sounding_Order{0};
    std::atomic<std::uint16_t> Advanced_Order{254};
    std::atomic<std::uint8_t> Channel_Level{0};
};

struct Sound_Card {
    Music_Queries queries;
};

// ---------------------------------------------------------------- machine

struct Pc {
    Console console;
    Vga vga;
    Keyboard keyboard;
    Extender extender;
    Sound_Card sound_card;
    Host* host = nullptr;

    // Set when the window is closed or a terminating signal arrives: from
    // then on a key is always waiting, so every path reaches the exit.
    bool end_requested = false;
    // A descriptor the host makes readable once an end is asked for (-1:
    // none): a read that may wait for ever waits on it too.
    int end_fd = -1;

    // The machine's speed: frames completed per second, 0 for as fast as the
    // host can. Each frame costs 1/fps, paid at the page flip.
    int fps = 60;
    Sample_Time frame_base = 0;  // start of the current run of frames
    std::int64_t frames_since_base = 0;

    // In real time, how long the show takes from a wake-up (the end of a
    // frame's sleep, of a wait's look, of a key's wait) to the next flip:
    // the last Drawing_Samples such stretches. What the show decides at a
    // wake-up is shown at that flip, so the host reads the music's queries
    // as they are heard that much later (Drawing_Lead, the least of them).
    static constexpr int Drawing_Samples = 8;
    std::array<Sample_Time, Drawing_Samples> drawing{};
    int drawing_next = 0;      // where the next stretch goes
    int drawing_count = 0;     // stretches kept, up to Drawing_Samples
    Sample_Time woke_at = -1;  // -1: no wake-up since the last flip

    Pc();

    // BIOS keyboard: status (does not wait) and read (waits for a key; returns
    // at once when an end was asked for or no key can ever come).
    bool Key_Waiting();
    std::uint16_t Read_Key();

    // One frame's time passes (called by the page flip).
    void Pay_Frame();
    // Time passes until t, or only a pump of the host's events when t is now.
    void Sleep_Until(Sample_Time t);
    // After a wait that began at `wait_began`: if time passed, the next
    // frame starts a new run of frame deadlines.
    void End_Run_Of_Frames(Sample_Time wait_began);
    Sample_Time Now() const;
    // The least of the kept stretches from a wake-up to a flip (0 before
    // the first).
    Sample_Time Drawing_Lead() const;
};

}  // namespace zdemo
