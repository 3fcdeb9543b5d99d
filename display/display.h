// Display and effects: the Mode-X display with its three pages, the palettes
// with their fades and the raw pictures, and the star field.
#pragma once

#include <array>
#include <cstdint>

#include "display/display_state.h"

namespace zdemo {

struct Demo;

// ---------------------------------------------------------------- Mode-X

void Set_Mode_X(Demo& d);
void Clear_Page(Demo& d, std::uint8_t colour);
void Flip_Page(Demo& d);

// ---------------------------------------------------------------- palettes

extern const Palette Black_Palette;
extern const Palette Full_Palette;

void Palette_Upload(Demo& d, const std::uint8_t* palette);
void Palette_Reset(Demo& d, const std::uint8_t* source);
bool Palette_Fade_Step(Demo& d, const std::uint8_t* target);
void Load_Picture(Demo& d, const char* name);
void Copy_Picture_To_Page(Demo& d);

// ---------------------------------------------------------------- stars

constexpr int Star_Coords_Entries = 400;
extern const std::array<std::int16_t, Star_Coords_Entries> Star_Coords;

void Star_Field_Step(Demo& d);
void Spawn_Star(Demo& d);
void Move_Stars(Demo& d);

}  // namespace zdemo
