// The music player: what the show needs of an S3M player. The module is
// played by libxmp on the host's audio output; the three queries are updated
// tick by tick by whoever renders the sound (the audio thread in real time,
// the virtual clock otherwise) and read by the scene script as single values.
#pragma once

#include <cstdint>

#include "music/music_state.h"
#include "pc/pc.h"

namespace zdemo {

struct Demo;

// Card choice 0 is automatic (Gravis Ultrasound, then Sound Blaster; 1 or 2
// takes only that card). The card's settings come from the environment:
// ULTRASND "port,dma,dma,irq,irq" (port in hexadecimal, all five fields)
// gives card type 1; else BLASTER "A220 I5 D1 ..." (A, I and D all present)
// gives type 2; when neither is set and readable, the host's output is
// reported as type 2 with port, IRQ and DMA 0. The mixing rate and DMA
// buffer size are not used: the host mixes at 48,000 Hz. Opens the host's
// audio with a player that stays silent until Music_Start; false when the
// host has no audio output.
bool Music_Init(Demo& d, int card_choice, int mixing_rate_hz, int dma_buffer_bytes);

// Format codes of Music_Read_Title.
constexpr int Format_Unknown = 0;
constexpr int Format_S3m = 1;
constexpr int Format_Mod = 2;
constexpr int Format_Mtm = 3;

// Both read the module through the platform layer's files (Dos_Open), so it
// is found as every file of the show is, whatever the case of its name.
//
// Reads the title from the file itself: S3M when "SCRM" stands at offset 44
// (28 title bytes from 0), MTM when the file begins with "MTM" (20 bytes
// from 4), MOD when a 31-instrument signature stands at 1080 (20 bytes from
// 0). The buffer's first 28 bytes are cleared, then the title bytes copied
// as they stand, zeros included. A file that is missing, unreadable, too
// short for its title or none of the three gives 0 and leaves the buffer as
// it was (the start-up's 29 blanks); the load that follows fails anyway.
int Music_Read_Title(Demo& d, const char* file_name, std::uint8_t* title_buffer);
// Reads the file, once its size is known to fit the extender's pool (a file
// that does not is not read at all), and gives its bytes to libxmp, which
// takes any module it knows; only then is its size taken from the pool.
// False when the file is missing or unreadable, does not fit the pool, or is
// no module.
// The module record and the flags are not used: the module lives in libxmp.
bool Music_Load(Demo& d, const char* file_name, std::uint8_t* module_record, int flags);
// Plays from order 0 at the module's own volume (the master volume given is
// not used). The queries read 0, 254 and 0 until the first tick, which
// begins with the next frame the host pulls.
bool Music_Start(Demo& d, std::uint8_t* module_record, int master_volume);
// Closes the host's audio, then releases libxmp. Does nothing when
// Music_Init never succeeded; a second call does nothing either.
void Music_Shutdown(Demo& d);

// The queries, each one atomic value, changed at the start of player ticks:
// Sounding_Order is the order of the row sounding (254 during the very first
// row); Advanced_Order the order the player moves on to, one row ahead on a
// pattern's last row and on rows with a jump or break; Channel_Level the
// first channel's level, 0 to 64. See music/tick_queries.h.
std::uint16_t Sounding_Order(const Demo& d);
std::uint16_t Advanced_Order(const Demo& d);
std::uint8_t Channel_Level(const Demo& d);

// One look at the music while a wait runs. On the virtual clock time runs to
// the next tick start, where the queries next change; in real time it sleeps
// Real_Time_Wait_Frames; with no music playing, Silent_Tick_Frames. It never
// busy-waits.
void Music_Wait_Tick(Demo& d);

// A player tick at the default 125 BPM, in frames at 48,000 Hz: what a wait
// sleeps when no music plays.
constexpr Sample_Time Silent_Tick_Frames = 960;
// What one wait sleeps in real time, where the audio thread runs ahead of
// what is heard: 5 ms, a quarter of a tick at 125 BPM.
constexpr Sample_Time Real_Time_Wait_Frames = 240;

}  // namespace zdemo
