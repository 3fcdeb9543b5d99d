// The entry, the start-up and the single way out.
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "build_info.h"
#include "data/data.h"
#include "display/display.h"
#include "driver/demo.h"
#include "driver/driver.h"
#include "music/music.h"
#include "pc/host.h"
#include "platform/platform.h"
#include "render/render.h"

namespace zdemo {

namespace {

constexpr std::uint32_t Background_Bytes = 76800;
constexpr std::uint32_t Z_Buffer_Bytes = 307200;
constexpr std::uint32_t Unlikely_Free_Memory = 64000000;
constexpr std::uint32_t Assumed_Free_Memory = 512000;

void Print_Line(Demo& d, const char* text) {
    Print_Text(d, text);
    Print_Crlf(d);
}

// The host's allocation of an area the extender granted; false when the
// host has no memory for it.
template <typename Area>
bool Host_Allocate_Area(Demo& d, Area& area, std::size_t elements) {
    using T = typename Area::value_type;
    if (!d.pc.extender.Take_Host_Bytes(std::uint64_t{elements} * sizeof(T))) return false;
    try {
        // A fresh block of zeros (for the heap, zeros not written until used).
        area = Area(elements);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// Taking a memory area, in four steps: a descriptor, the block (granted by
// the extender, then had from the host), the descriptor's base, the console
// line. The line is printed only once the area is really there. A block that
// cannot be had (available false) is refused after the descriptor, as one the
// pool cannot hold.
template <typename Area>
void Take_Area(Demo& d, Area& area, std::uint32_t size, bool available = true) {
    using T = typename Area::value_type;
    int descriptor = 0;
    if (!Allocate_Descriptor(d, &descriptor)) Fatal_Error(d, Message::Selectors);
    std::uint32_t offset = 0;
    if (!available || !Allocate_High_Memory(d, size, &offset)) Fatal_Error(d, Message::Refuse_To_Work);
    if (!Host_Allocate_Area(d, area, size / sizeof(T))) {
        // The extender granted the block but the host has no memory for it:
        // to the show it is the same refusal.
        Fatal_Error(d, Message::Refuse_To_Work);
    }
    Set_Descriptor_Base(d, descriptor, Program_Linear_Base + offset);
    Print_Text(d, Message_Text(Message::Allocated));
    Print_Decimal(d, size);
    Print_Text(d, Message_Text(Message::Bytes));
}

// Room for everything the console prints in a run, taken before the show
// starts, so that the closing line never needs memory that may be gone.
constexpr std::size_t Console_Reserve_Bytes = 64 * 1024;

void Note_Fault(Demo& d, const char* what) {
    auto& fault = d.driver.fault;
    std::size_t n = 0;
    for (; what[n] != '\0' && n + 1 < fault.size(); ++n) fault[n] = what[n];
    fault[n] = '\0';
}

}  // namespace

Demo::Demo(Pc& machine) : pc(machine) { platform.Set_Show_Mode = Set_Mode_X; }

Driver_State::Driver_State() {
    Title_Buffer.fill(' ');
    Title_Buffer[Title_Bytes + 1] = '$';
}

void Start_Up(Demo& d) {
    // Music first: the card, the title, the module, and playing.
    if (!Music_Init(d, 0, 22500, 1024)) {
        Print_Line(d, "Starplayer failed to init.$");
        Common_Exit(d);
    }
    Print_Text(d, "Card type: $");
    Print_Decimal(d, d.music.card_type);
    Print_Crlf(d);
    Print_Text(d, "Port: $");
    Print_Decimal(d, d.music.port);
    Print_Crlf(d);
    Print_Text(d, "IRQ: $");
    Print_Decimal(d, d.music.irq);
    Print_Crlf(d);
    Print_Text(d, "DMA: $");
    Print_Decimal(d, d.music.dma);
    Print_Crlf(d);

    const int format = Music_Read_Title(d, "sound.s3m", d.driver.Title_Buffer.data());
    Print_Decimal(d, static_cast<std::uint32_t>(format));
    Print_Crlf(d);
    Print_Text(d, reinterpret_cast<const char*>(d.driver.Title_Buffer.data()));

    if (!Music_Load(d, "sound.s3m", d.driver.Module_Record.data(), 5)) {
        Print_Line(d, "S3M did not load.$");
        Common_Exit(d);
    }
    Print_Line(d, "S3M loaded$");
    Music_Start(d, d.driver.Module_Record.data(), 0);
    Print_Text(d, "S3M should be playin.$");
    Print_Line(d, "This uses 320x240 Mode-X and a Z-Buffer under Pmode 2.51.$");
    Print_Text(d, "Compiled on: $");
    Print_Text(d, ZDEMO_BUILD_DATE "$");
    Print_Text(d, "  $");
    Print_Text(d, ZDEMO_BUILD_TIME "$");
    Print_Crlf(d);

    // The five memory areas.
    d.driver.Free_Memory = High_Memory_Free(d);
    Print_Decimal(d, d.driver.Free_Memory);
    Print_Text(d, Message_Text(Message::Bytes_Memory_Free));

    int video = 0;
    if (!Allocate_Descriptor(d, &video)) Fatal_Error(d, Message::Selectors);
    Set_Descriptor_Base(d, video, Video_Memory_Linear);

    Take_Area(d, d.background, Background_Bytes);
    Take_Area(d, d.Z_Buffer, Z_Buffer_Bytes);
    Take_Area(d, d.model_data, Model_Data_Size);

    d.driver.Free_Memory = High_Memory_Free(d);
    if (d.driver.Free_Memory >= Unlikely_Free_Memory) {
        Print_Text(d, Message_Text(Message::Unlikely));
        d.driver.Free_Memory = Assumed_Free_Memory;
    }
    // Less than 4,096 bytes left would make the size negative: there is no
    // heap to be had then, which shows once its descriptor has been taken.
    const bool heap_possible = d.driver.Free_Memory >= 4096;
    d.driver.Heap_Size = heap_possible ? (d.driver.Free_Memory & ~std::uint32_t{0xFFF}) - 1 : 0;
    Take_Area(d, d.heap, d.driver.Heap_Size, heap_possible);

    // The heap and the object slots.
    d.data.slot_area = d.driver.Heap_Size - Slot_Area_Bytes;
    Heap_Init(d);
    Init_Object_Slots(d);

    Print_Line(d, "About to load data.$");
    Read_Data_Path(d);
    Load_Data_File(d, reinterpret_cast<const char*>(d.data.Data_Path.data()));

    // The display: Mode-X with a black palette, every buffer cleared.
    Set_Mode_X(d);
    Set_Dac_Block(d, 0, 255, Black_Palette.data());
    std::fill(d.background.begin(), d.background.end(), std::uint8_t{0});
    for (std::uint32_t page : Page_Offsets) {
        d.display.back_page = page;
        Clear_Page(d, 0);
    }
    Clear_Z_Buffer(d);

    Run_Scenes(d);
}

void Shut_Down(Demo& d) {
    if (d.driver.exiting) return;
    d.driver.exiting = true;
    // Each step is taken whatever the one before it threw: the closing line
    // is never lost.
    try {
        Music_Shutdown(d);
    } catch (const std::exception& e) {
        if (d.driver.fault[0] == '\0') Note_Fault(d, e.what());
    } catch (...) {
        if (d.driver.fault[0] == '\0') Note_Fault(d, "unexpected failure");
    }
    try {
        Set_Video_Mode(d, Text_Mode);
    } catch (...) {
    }
    try {
        Print_Text(d, "Greets to Morsk and Valti / Ulvane. Thank you for Pmode and Starplay.$");
    } catch (...) {
    }
}

int Demo_Main(Demo& d) {
    try {
        d.pc.console.transcript.reserve(d.pc.console.transcript.size() + Console_Reserve_Bytes);
        Start_Up(d);
    } catch (const Exit_Unwind&) {
    } catch (const std::bad_alloc&) {
        Note_Fault(d, "out of memory");
    } catch (const std::exception& e) {
        Note_Fault(d, e.what());
    } catch (...) {
        Note_Fault(d, "unexpected failure");
    }
    Shut_Down(d);
    // The extender's exit step: the process ends with exit code 0.
    return 0;
}

const char* Show_Fault(const Demo& d) { return d.driver.fault.data(); }

int Run_Show(Pc& pc) {
    auto demo = std::make_unique<Demo>(pc);
    return Run_Demo(*demo);
}

int Run_Demo(Demo& d) {
    Pc& pc = d.pc;
    const int code = Demo_Main(d);
    // The run's files are given back as the process's end gave them back.
    Close_Run_Files(d);
    // The notes go through the host, which knows where the terminal's
    // cursor stands.
    const auto note = [&pc](const std::string& line) {
        if (pc.host)
            pc.host->Note(line);
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    };
    try {
        if (Show_Fault(d)[0] != '\0') note(std::string("zdemo: the show was stopped: ") + Show_Fault(d));
    } catch (const std::exception&) {
        std::fprintf(stderr, "zdemo: the show was stopped: %s\n", Show_Fault(d));
    }
    // The music's shutdown closed the output unless it failed on the way;
    // the player must not go while the output may still pull from it.
    try {
        if (pc.host) pc.host->Close_Audio();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zdemo: closing the audio output: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "zdemo: closing the audio output failed\n");
    }
    return code;
}

}  // namespace zdemo
