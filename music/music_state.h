// The music's records: the player's handle and the card's settings, plain
// data that every layer of the show may read (driver/demo.h holds them); the
// routines are in music/music.h. The three queries themselves live in the
// sound card's state (Pc::sound_card, pc/pc.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pc/pc.h"

namespace zdemo {

class Music_Player;  // music/player.h

constexpr std::size_t Title_Bytes = 28;
constexpr std::size_t Module_Record_Bytes = 4176;

struct Music_State {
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

}  // namespace zdemo
