// The demo driver: the entry with its start-up, the single way out
// (Common_Exit), the scene script and the frame that every scene repeats.
#pragma once

#include <cstdint>

#include "driver/driver_state.h"

namespace zdemo {

struct Demo;
struct Pc;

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
// The start-up: the music, the console lines, the memory areas, the heap and
// the object slots, the data file, Mode-X with every buffer cleared. Never
// returns normally: it ends in Run_Scenes or Common_Exit.
void Start_Up(Demo& d);
// What Common_Exit does once the show is abandoned: the music off, text
// mode, the closing line.
void Shut_Down(Demo& d);

// The scene script.
[[noreturn]] void Run_Scenes(Demo& d);
void Bounce_Object(Demo& d, const char* name, Bouncer& b);
std::int8_t Reverse_Spin(std::int8_t s);

// The frame steps.
void Clear_Z_Buffer(Demo& d);
void Draw_Objects(Demo& d);
void Poll_Exit_Key(Demo& d);
void Check_Pending_Message(Demo& d);

}  // namespace zdemo
