// Placeholder definitions until the display subsystem lands; delete with it.
#include "driver/demo.h"
namespace zdemo {
// Links the show's display calls to near-empty bodies: only the mode set and Pay_Frame have an
// effect, and palettes, pictures and stars change no state.
const Palette Black_Palette{};
const Palette Full_Palette = [] { Palette p; p.fill(255); return p; }();
const std::array<std::int16_t, Star_Coords_Entries> Star_Coords{};
void Set_Mode_X(Demo& d) { Set_Video_Mode(d, Mode_13h); }
void Clear_Page(Demo&, std::uint8_t) {}
void Flip_Page(Demo& d) { d.pc.Pay_Frame(); }
void Palette_Upload(Demo&, const std::uint8_t*) {}
void Palette_Reset(Demo&, const std::uint8_t*) {}
// False means no component moved, the same answer a fade gives once it has reached its target.
bool Palette_Fade_Step(Demo&, const std::uint8_t*) { return false; }
void Load_Picture(Demo&, const char*) {}
void Copy_Picture_To_Page(Demo&) {}
void Star_Field_Step(Demo&) {}
void Spawn_Star(Demo&) {}
void Move_Stars(Demo&) {}
}  // namespace zdemo
