// The platform layer's records: the pending message and the files' read
// state, plain data that every layer of the show may read (driver/demo.h
// holds them); the routines are in platform/platform.h.
#pragma once

#include <array>
#include <cstdint>

namespace zdemo {

struct Demo;

// ---------------------------------------------------------------- messages

// The entries of Message_Table. None is the value of an empty
// Pending_Message; the others name a text.
enum class Message : std::uint16_t {
    None = 0,
    Refuse_To_Work,
    Read_Error,
    Lseek_Error,
    Unexpected_Eof,
    Error_Opening,
    Selectors,
    Close_Error,
    Out_Of_Points,
    Out_Of_Memory,
    Out_Of_Files,
    Out_Of_Slots,
    Model_Not_Found,
    Object_Not_Found,
    Allocated,
    Bytes,
    Bytes_Memory_Free,
    Unlikely,
    // Our own messages, for data files beyond the tables' room and for
    // models that do not fit their payload.
    Too_Many_Models,
    Models_Too_Large,
    Too_Many_Objects,
    Object_Payload_Too_Large,
    Palette_Record_Too_Large,
    Bad_Model,
    Count_
};

struct Platform_State {
    Message Pending_Message = Message::None;
    // Back to the show's display after a message in text mode: Mode-X,
    // which the display sets up (the driver hands it in with the show's
    // state, the display being above this layer).
    void (*Set_Show_Mode)(Demo& d) = nullptr;
};

// ---------------------------------------------------------------- files

constexpr std::size_t Bounce_Buffer_Bytes = 8197;
constexpr int Open_File_Stack_Entries = 15;

struct Open_File_Entry {
    std::uint32_t Dir_Offset = 0;
    std::uint16_t File_Handle = 0;
    std::uint16_t Dir_Count = 0;
};

constexpr std::uint8_t Mode_Read = 0x00;           // read access, compatibility sharing
constexpr std::uint8_t Mode_Read_Exclusive = 0x10; // read access, no sharing

struct Files_State {
    std::array<std::uint8_t, Bounce_Buffer_Bytes> Bounce_Buffer{};
    // The read state, one set for the whole program.
    std::uint32_t remaining = 0;
    std::uint32_t cursor = 0;
    std::uint16_t chunk = 0;
    std::array<Open_File_Entry, Open_File_Stack_Entries> Open_File_Stack{};
    std::int16_t free_entries = Open_File_Stack_Entries;
    int next_free = 0;
    // The host's descriptors behind the handles open now (the data file
    // stays open to the end of the run): DOS closed them when the program
    // ended, and so does the end of the run here (Close_Run_Files), so that
    // run after run (--loop) holds none of an earlier one's. Never more than
    // the stack, the one file read at a time and the music's module.
    static constexpr int Most_Open = Open_File_Stack_Entries + 3;
    std::array<int, Most_Open> open_descriptors{};
    int open_count = 0;
};

}  // namespace zdemo
