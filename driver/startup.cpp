// The entry, the start-up and the single way out.
#include <new>

#include "build_info.h"
#include "driver/demo.h"
#include "driver/profile.h"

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

// Steps 1 to 4 of taking a memory area: a descriptor, the block, the
// descriptor's base, the console line. Returns the block's size.
std::uint32_t Take_Area(Demo& d, std::uint32_t size) {
    int descriptor = 0;
    if (!Allocate_Descriptor(d, &descriptor)) Fatal_Error(d, Message::Selectors);
    std::uint32_t offset = 0;
    if (!Allocate_High_Memory(d, size, &offset)) Fatal_Error(d, Message::Refuse_To_Work);
    Set_Descriptor_Base(d, descriptor, Program_Linear_Base + offset);
    Print_Text(d, Message_Text(Message::Allocated));
    Print_Decimal(d, size);
    Print_Text(d, Message_Text(Message::Bytes));
    return size;
}

template <typename Area>
void Make_Area(Demo& d, Area& area, std::size_t elements) {
    try {
        area.assign(elements, typename Area::value_type{});
    } catch (const std::bad_alloc&) {
        // The extender granted the block but the host has no memory for it.
        Fatal_Error(d, Message::Refuse_To_Work);
    }
}

}  // namespace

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

    Make_Area(d, d.background, Take_Area(d, Background_Bytes));
    Make_Area(d, d.Z_Buffer, Take_Area(d, Z_Buffer_Bytes) / 4);
    Make_Area(d, d.model_data, Take_Area(d, Model_Data_Size));

    d.driver.Free_Memory = High_Memory_Free(d);
    if (d.driver.Free_Memory >= Unlikely_Free_Memory) {
        Print_Text(d, Message_Text(Message::Unlikely));
        d.driver.Free_Memory = Assumed_Free_Memory;
    }
    // Less than 4,096 bytes left would make the size negative: there is no
    // heap to be had then.
    if (d.driver.Free_Memory < 4096) Fatal_Error(d, Message::Refuse_To_Work);
    d.driver.Heap_Size = (d.driver.Free_Memory & ~std::uint32_t{0xFFF}) - 1;
    Make_Area(d, d.heap, Take_Area(d, d.driver.Heap_Size));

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

void Common_Exit(Demo&) {
    // Abandon whatever is in progress, at whatever depth: Demo_Main catches
    // this and runs the remaining steps.
    throw Exit_Unwind{};
}

void Shut_Down(Demo& d) {
    if (d.driver.exiting) return;
    d.driver.exiting = true;
    Music_Shutdown(d);
    Set_Video_Mode(d, Text_Mode);
    Print_Text(d, "Greets to Morsk and Valti / Ulvane. Thank you for Pmode and Starplay.$");
}

int Demo_Main(Demo& d) {
    d.display.flip_observer = Profile_Flip_Observer();
    try {
        Start_Up(d);
    } catch (const Exit_Unwind&) {
    }
    Shut_Down(d);
    // The extender's exit step: the process ends with exit code 0.
    return 0;
}

}  // namespace zdemo
