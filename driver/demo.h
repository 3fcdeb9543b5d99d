// The whole show's state: one record that every routine of the show is
// given. Each subsystem keeps its part in a record of its own, declared in
// its state header; this header holds only those records, no routine, so
// every layer may include it and still sees no routine above its own. Four
// of the five memory areas the start-up takes are plain allocations here;
// the fifth, the video memory window, is the emulated VGA's planes.
#pragma once

#include <cstdint>
#include <vector>

#include "data/data_state.h"
#include "display/display_state.h"
#include "driver/driver_state.h"
#include "music/music_state.h"
#include "pc/aligned.h"
#include "pc/pc.h"
#include "pc/vector_path.h"
#include "pc/zeroed_memory.h"
#include "platform/platform_state.h"
#include "render/render_state.h"

namespace zdemo {

struct Demo {
    Pc& pc;
    Platform_State platform;
    Files_State files;
    Data_State data;
    Render_State render;
    Display_State display;
    Music_State music;
    Driver_State driver;
    // The vector path every routine of the frame takes (pc/vector_path.h):
    // the process's one choice; the tests set others.
    Vector_Path path = Chosen_Vector_Path();

    // The memory areas, empty until the start-up takes them.
    std::vector<std::uint8_t> background;   // 76,800 bytes, 320x240, row after row
    Line_Aligned_Vector<std::int32_t> Z_Buffer;  // 76,800 depths in 16.16, on whole cache lines
    std::vector<std::uint8_t> model_data;   // Model_Data_Size bytes
    Zeroed_Vector<std::uint8_t> heap;       // Heap_Size bytes, zero until written

    // Made by the driver (driver/startup.cpp), which hands the display's
    // Set_Mode_X to the messages as the way back to the show's display.
    explicit Demo(Pc& machine);
    Demo(const Demo&) = delete;
    Demo& operator=(const Demo&) = delete;
};

}  // namespace zdemo
