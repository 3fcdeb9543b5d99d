// The whole show's state: one record that every routine of the show is
// given. Each subsystem keeps its part in a record of its own; the five
// memory areas are plain allocations made by the start-up.
#pragma once

#include <cstdint>
#include <vector>

#include "data/data.h"
#include "display/display.h"
#include "driver/driver.h"
#include "music/music.h"
#include "pc/aligned.h"
#include "pc/pc.h"
#include "pc/vector_path.h"
#include "pc/zeroed_memory.h"
#include "platform/platform.h"
#include "render/render.h"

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

    explicit Demo(Pc& machine) : pc(machine) { platform.Set_Show_Mode = Set_Mode_X; }
    Demo(const Demo&) = delete;
    Demo& operator=(const Demo&) = delete;
};

}  // namespace zdemo
