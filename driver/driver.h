// The demo driver: the entry with its start-up, the single way out
// (Common_Exit), the scene script and the frame that every scene repeats.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "music/music.h"

namespace zdemo {

struct Demo;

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

// The steps a frame, a set-up or a transition is made of, as the step log
// names them.
enum class Frame_Step : std::uint8_t {
    Palette_Reset,
    Load_Picture,
    Palette_Upload,
    Move_Objects,  // the scene's changes to the stored object records
    Star_Field_Step,
    Clear_Z_Buffer,
    Draw_Objects,
    Flip_Page,
    Copy_Picture_To_Page,
    Clear_Page,
    Palette_Fade_Step,
    Check_Pending_Message,
    Poll_Exit_Key,
};

struct Step_Note {
    Script_State state;
    Frame_Step step;
    bool operator==(const Step_Note&) const = default;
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

    // For the tests: when set, every step is noted here as it begins.
    std::vector<Step_Note>* step_log = nullptr;

    Driver_State();
};

// The entry: start-up, then Run_Scenes. Returns the process exit code (0)
// once Common_Exit has run its steps, whatever was thrown on the way.
int Demo_Main(Demo& d);
// What stopped the show when it was not the show's own way out (an
// exception of a host or a library); empty otherwise.
const char* Show_Fault(const Demo& d);
// One run of the show, for every kind of run: Demo_Main, what stopped the
// show (when a fault did) told on standard error, and the host's audio
// output closed, so that the state, with the player the output pulls from,
// can go. Returns the show's exit code.
int Run_Demo(Demo& d);
// Run_Demo on a machine that has its host, with the show's state made for
// it and gone after it.
int Run_Show(Pc& pc);
// The start-up, steps 2 to 23. Never returns normally: it ends in Run_Scenes
// or Common_Exit.
void Start_Up(Demo& d);
// Steps 2 to 4 of Common_Exit: the music off, text mode, the closing line.
void Shut_Down(Demo& d);

// The scene script.
[[noreturn]] void Run_Scenes(Demo& d);
void Bounce_Object(Demo& d, const char* name, Bouncer& b);
std::int8_t Reverse_Spin(std::int8_t s);

// Notes a step in the step log, when there is one.
void Note_Step(Demo& d, Frame_Step step);

// The frame steps.
void Clear_Z_Buffer(Demo& d);
void Draw_Objects(Demo& d);
void Poll_Exit_Key(Demo& d);
void Check_Pending_Message(Demo& d);

}  // namespace zdemo
