// The driver's records: where the scene script is and its variables, the
// start-up's figures and the show's fault, plain data that every layer of the
// show may read (driver/demo.h holds them); the routines are in
// driver/driver.h.
#pragma once

#include <array>
#include <cstdint>

#include "music/music_state.h"

namespace zdemo {

// The motion of one bouncing object in scene 7.
struct Bouncer {
    std::int16_t Vel_X = 0;
    std::int16_t Acc_X = 0;
    std::int16_t Vel_Y = 0;
    std::int16_t Acc_Y = 0;
    std::int8_t Spin_Z = 0;
    std::int8_t Spin_Y = 0;
};

// Where the scene script is, in the fixed order of its states.
enum class Script_State : std::uint8_t {
    Start_Up,
    Set_Up,
    Scene_1,
    Scene_2,
    Transition_2_To_3,
    Scene_3,
    Scene_4,
    Transition_4_To_5,
    Scene_5,
    Transition_5_To_6,
    Scene_6,
    Scene_7,
    Ending,
};

struct Driver_State {
    std::uint32_t Free_Memory = 0;
    std::uint32_t Heap_Size = 0;
    std::array<std::uint8_t, Title_Bytes + 2> Title_Buffer{};  // 28 title bytes, a blank, '$'
    std::array<std::uint8_t, Module_Record_Bytes> Module_Record{};
    bool exiting = false;  // Common_Exit has begun
    // What a host or a library threw into the show, which then ended the
    // way Common_Exit ends it; empty when nothing did.
    std::array<char, 128> fault{};
    Script_State state = Script_State::Start_Up;

    // Script variables.
    std::int16_t Ship_Speed = 0;
    std::int32_t Sway_Count = 0;
    Bouncer bouncer_rpr{13, 0, 0, 6, 0, 0};
    Bouncer bouncer_rpp{-15, 0, 0, 5, 0, 0};

    Driver_State();
};

}  // namespace zdemo
