// Keys as the BIOS keyboard buffer holds them: a keystroke is the key's
// scan code (PC set 1) in the high byte and its character in the low byte,
// as BIOS keyboard service 00h returns it for a US keyboard.
#pragma once

#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_scancode.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zdemo {

// The keystroke of a key pressed in the window with these modifiers, or
// nothing for a key that gives none (Shift, Ctrl, Alt, the lock keys and
// keys the PC keyboard does not have).
std::optional<std::uint16_t> Bios_Keystroke(SDL_Scancode key, std::uint16_t modifiers);

// The keystrokes in bytes read from a terminal in raw mode: characters,
// control characters, and the escape sequences of the cursor, editing and
// function keys; each other character gives one keystroke.
std::vector<std::uint16_t> Terminal_Keystrokes(std::string_view bytes);

}  // namespace zdemo
