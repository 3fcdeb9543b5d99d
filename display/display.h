// Display and effects: the Mode-X display with its three pages, the palettes
// with their fades and the raw pictures, and the star field.
#pragma once

#include <array>
#include <cstdint>

namespace zdemo {

struct Demo;

// ---------------------------------------------------------------- Mode-X

constexpr std::uint32_t Page_Bytes = 19200;  // per plane
constexpr std::uint32_t Page_Offsets[3] = {0, 19200, 38400};
constexpr std::uint32_t Row_Pitch = 80;

void Set_Mode_X(Demo& d);
void Clear_Page(Demo& d, std::uint8_t colour);
void Flip_Page(Demo& d);

// ---------------------------------------------------------------- palettes

using Palette = std::array<std::uint8_t, 768>;
extern const Palette Black_Palette;
extern const Palette Full_Palette;
constexpr std::size_t Picture_Bytes = 76800;

void Palette_Upload(Demo& d, const std::uint8_t* palette);
void Palette_Reset(Demo& d, const std::uint8_t* source);
bool Palette_Fade_Step(Demo& d, const std::uint8_t* target);
void Load_Picture(Demo& d, const char* name);
void Copy_Picture_To_Page(Demo& d);

// ---------------------------------------------------------------- stars

constexpr int Star_Slots = 150;
constexpr int Star_Coords_Entries = 400;
constexpr std::uint32_t No_Pixel = 0xFFFFFFFFu;
extern const std::array<std::int16_t, Star_Coords_Entries> Star_Coords;

struct Star_State {
    std::array<std::int16_t, Star_Slots> Star_X{};
    std::array<std::int16_t, Star_Slots> Star_Y{};
    std::array<std::uint16_t, Star_Slots> Star_Z{};
    std::array<std::uint32_t, Star_Slots> Star_Pixel;
    std::uint16_t Star_Count = 0;
    std::uint16_t Coord_Index_X = 17;
    std::uint16_t Coord_Index_Y = 11;
    std::uint16_t Star_Speed = 33;

    Star_State() { Star_Pixel.fill(No_Pixel); }
};

void Star_Field_Step(Demo& d);
void Spawn_Star(Demo& d);
void Move_Stars(Demo& d);

// Called by Flip_Page once the start address is written, before the frame's
// time is paid, when set (the tests watch the flips here).
using Flip_Observer = void (*)(const Demo& d);

struct Display_State {
    std::uint32_t back_page = 0;
    Flip_Observer flip_observer = nullptr;
    Palette Current_Palette{};
    std::array<float, 768> Fade_Accumulator{};
    std::int32_t Fade_Divisor = 20;
    Star_State stars;
};

}  // namespace zdemo
