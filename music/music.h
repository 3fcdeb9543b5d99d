// The music player: what the show needs of an S3M player. The module is
// played by libxmp on the host's audio output; the three queries are updated
// tick by tick by whoever renders the sound (the audio thread in real time,
// the virtual clock otherwise) and read by the scene script as single values.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "pc/pc.h"

namespace zdemo {

struct Demo;
class Music_Player;  // music/player.h

constexpr std::size_t Title_Bytes = 28;
constexpr std::size_t Module_Record_Bytes = 4176;

struct Music_Queries {
    std::atomic<std::uint16_t> Sounding_Order{0};
    std::atomic<std::uint16_t> Advanced_Order{254};
    std::atomic<std::uint8_t> Channel_Level{0};
};

struct Music_State {
    Music_Queries queries;
    std::shared_ptr<Music_Player> player;  // from Music_Init until Music_Shutdown
    bool initialised = false;
    bool started = false;
    // Host time when the audio output was opened: the player counts its
    // ticks in frames rendered since then.
    Sample_Time audio_opened_at = 0;
    // The card's settings as Music_Init found them.
    std::uint32_t card_type = 0;
    std::uint32_t port = 0;
    std::uint32_t irq = 0;
    std::uint32_t dma = 0;
};

// Card choice 0 is automatic (Gravis Ultrasound, then Sound Blaster).
bool Music_Init(Demo& d, int card_choice, int mixing_rate_hz, int dma_buffer_bytes);
// Format codes of Music_Read_Title.
constexpr int Format_Unknown = 0;  // missing, unreadable, or none of the three: buffer untouched
constexpr int Format_S3m = 1;
constexpr int Format_Mod = 2;
constexpr int Format_Mtm = 3;

// Format code 1 S3M, 2 MOD, 3 MTM; 0 when the title cannot be read.
int Music_Read_Title(Demo& d, const char* file_name, std::uint8_t* title_buffer);
bool Music_Load(Demo& d, const char* file_name, std::uint8_t* module_record, int flags);
bool Music_Start(Demo& d, std::uint8_t* module_record, int master_volume);
void Music_Shutdown(Demo& d);

std::uint16_t Sounding_Order(const Demo& d);
std::uint16_t Advanced_Order(const Demo& d);
std::uint8_t Channel_Level(const Demo& d);

// One look at the music while a wait runs: time passes until the player's
// next tick on the virtual clock, or a short sleep in real time.
void Music_Wait_Tick(Demo& d);

// A player tick at the default 125 BPM, in frames at 48,000 Hz: what a wait
// sleeps when no music plays.
constexpr Sample_Time Silent_Tick_Frames = 960;
// What one wait sleeps in real time, where the audio thread runs ahead of
// what is heard: 5 ms, a quarter of a tick at 125 BPM.
constexpr Sample_Time Real_Time_Wait_Frames = 240;

}  // namespace zdemo
