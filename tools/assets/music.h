// The show's music: instruments synthesized here, a composition read from
// its source (song.txt), put together as a Scream Tracker 3 song.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/s3m/s3m_writer.h"

namespace zdemo::tools::assets {

// The instruments, in sample order: kick, snare, hat, crash, bass, lead,
// arp, pad. Unsigned 8-bit, mono; the pitched ones tuned so that their note
// plays at its pitch, the drums at C-4.
std::vector<s3m::Sample> Make_Instruments();

struct Section_Info {
    std::string name;
    int rows = 0;  // rows played, up to and including a pattern break
};

struct Composition {
    s3m::Song song;
    std::vector<Section_Info> sections;  // one per pattern
    int tempo = 125;
    int speed = 6;
};

// Reads the composition. On failure returns false with error set to
// "line N: what".
bool Compose(std::string_view source, Composition* composition, std::string* error);

}  // namespace zdemo::tools::assets
