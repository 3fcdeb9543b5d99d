// What the web host asks of its page (host/web/index.html, the object
// zdemoPage there): the canvas, the sound context, the start screen, the
// notes and the page's address. Each is a few lines of the page's script.
#pragma once

#include <cstdint>
#include <string>

namespace zdemo {

// Draws a picture of width x height RGBA pixels on the canvas; `refresh` is
// the show's refresh index it belongs to, `text` 1 for the text screen.
void Page_Present(const std::uint8_t* rgba, int width, int height, double refresh, int text);
// Whether the page's sound context runs; else the reason, in `reason`.
bool Page_Audio_Running(char* reason, int size);
// The page's sound queue: the card's frames wait there for the sound
// context's callback, which plays them (1) or plays silence and keeps them
// (0). Frames queued and not yet played; frames played since the page began;
// a queue emptied of what it holds.
void Page_Audio_Play(int on);
void Page_Audio_Push(const std::int16_t* stereo, int frames);
int Page_Audio_Queued();
double Page_Audio_Played();
void Page_Audio_Clear();
// One line under the canvas, and in the browser's console.
void Page_Note(const char* line);
// The next key pressed on the page (SDL's scan code and modifier bits),
// if any is waiting.
bool Page_Next_Key(int* scancode, int* modifiers);
// The page's address after its '?', percent-encoded as the browser has it.
std::string Page_Query();
// A bad address: the line and the usage on the page instead of the show.
void Page_Show_Usage(const char* error, const char* usage);
// The start screen: shown, then whether a click or key has left it (and
// when, on the page's clock, in milliseconds).
void Page_Show_Start();
bool Page_Started(double* at_ms);
// The show has ended: the canvas keeps its last picture and the page offers
// to play again; whether it was asked to.
void Page_Show_Ended();
bool Page_Play_Again();

}  // namespace zdemo
