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
// Whether the page's audio callback pulls the card (1) or plays silence (0).
void Page_Audio_Pull(int on);
// One line under the canvas, and in the browser's console.
void Page_Note(const char* line);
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
