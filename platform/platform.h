// The DOS platform layer: console output and the BIOS services, the message
// table and the ways a failure ends the run, file access, and what the show
// needs of the extender. Underneath, each service is a call on the emulated
// PC instead of a real-mode interrupt; what the show sees (the bytes on the
// console, the key and mode semantics, the messages) is unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/platform_state.h"

namespace zdemo {

struct Demo;

// ---------------------------------------------------------------- console

// Print a '$'-terminated text (the '$' is not printed).
void Print_Text(Demo& d, const char* text);
void Print_Char(Demo& d, std::uint8_t c);
// An unsigned 32-bit value right-aligned in exactly thirteen characters,
// with ',' separators after the billions, millions and thousands.
void Print_Decimal(Demo& d, std::uint32_t value);
// Carriage return and line feed, printed on their own.
void Print_Crlf(Demo& d);

bool Key_Waiting(Demo& d);   // does not wait; the key stays in the buffer
void Read_Key(Demo& d);      // waits for a key and removes it; its code is not used
std::uint8_t Get_Video_Mode(Demo& d);
void Set_Video_Mode(Demo& d, std::uint8_t mode);  // 3 (text) or 0x13; clears the screen
void Set_Dac_Block(Demo& d, int first_register, int count, const std::uint8_t* table);

constexpr std::uint8_t Text_Mode = 3;
constexpr std::uint8_t Mode_13h = 0x13;

// ---------------------------------------------------------------- messages

// The message's text, '$'-terminated, as it stands in Message_Table.
const char* Message_Text(Message m);

// Thrown by Common_Exit to abandon whatever is in progress; caught only by
// Demo_Main, which then runs the shutdown steps.
struct Exit_Unwind {};

// The show's way out, from any depth: Demo_Main runs the remaining steps.
[[noreturn]] void Common_Exit(Demo& d);

void Show_Message(Demo& d, Message m);
[[noreturn]] void Fatal_Error(Demo& d, Message m);
[[noreturn]] void Exit_With_Message(Demo& d);
[[noreturn]] void Exit_After_Key(Demo& d);

// ---------------------------------------------------------------- extender

// Descriptors and blocks of extended memory. A block is an offset from the
// program's linear base; the areas themselves are plain allocations made by
// the start-up once the extender has granted them.
bool Allocate_Descriptor(Demo& d, int* descriptor);
void Set_Descriptor_Base(Demo& d, int descriptor, std::uint32_t linear);
bool Allocate_High_Memory(Demo& d, std::uint32_t size, std::uint32_t* offset);
std::uint32_t High_Memory_Free(Demo& d);
constexpr std::uint32_t Program_Linear_Base = 0x00100000;
constexpr std::uint32_t Video_Memory_Linear = 0xA0000;

// ---------------------------------------------------------------- files

std::uint16_t File_Open(Demo& d, const char* name, std::uint8_t mode);
std::uint16_t File_Open_Push(Demo& d, const char* name, std::uint8_t mode);
// Reads count bytes into area from position on, in chunks through the
// Bounce_Buffer. Nothing is written outside area.
void File_Read(Demo& d, std::uint16_t handle, std::uint32_t count, std::span<std::uint8_t> area,
               std::uint32_t position);
void File_Seek(Demo& d, std::uint16_t handle, std::uint32_t position);
void File_Close(Demo& d, std::uint16_t handle);
// The entry of the file pushed last.
Open_File_Entry& Current_Open_File(Demo& d);
// At the end of a run: every file still open is closed.
void Close_Run_Files(Demo& d);

// The DOS services as a library of the show calls them for a file it reads
// on its own (the music player's module): the file found as File_Open finds
// it (letter case aside), a plain file only, and failure a flag, never a
// message. Dos_File_Size fails past 4 GiB - 1 bytes; Dos_Read reads the
// whole area unless the file ends first.
bool Dos_Open(Demo& d, const char* name, std::uint16_t* handle);
bool Dos_File_Size(Demo& d, std::uint16_t handle, std::uint32_t* bytes);
bool Dos_Read(Demo& d, std::uint16_t handle, std::span<std::uint8_t> area, std::size_t* delivered);
void Dos_Close(Demo& d, std::uint16_t handle);

}  // namespace zdemo
