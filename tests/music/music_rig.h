// The show's music on the virtual clock: a module written by the S3M writer,
// put where the show finds it, initialised, loaded and started through the
// show's own calls, with every rendered sample kept.
#pragma once

#include <string>
#include <vector>

#include "support/show_fixture.h"
#include "tools/s3m/s3m_writer.h"

namespace zdemo::testing {

namespace s3m = tools::s3m;

// A virtual clock that keeps the sound it mixes.
class Recording_Clock : public Virtual_Clock {
public:
    std::vector<std::int16_t> audio;

protected:
    void On_Audio(const std::int16_t* stereo, int frames) override {
        audio.insert(audio.end(), stereo, stereo + static_cast<std::size_t>(frames) * 2);
    }
};

// A looping square wave, loud enough to hear.
s3m::Sample Square_Sample(std::uint8_t volume = 64);
// A song of the given speed with the square wave as instrument 1 and the
// given number of empty patterns; orders are left to the test.
s3m::Song Test_Song(int speed, int patterns, int channels = 1);
// A cell that plays C-4 on instrument 1.
s3m::Cell Play(std::uint8_t volume = s3m::No_Volume, char command = 0, std::uint8_t info = 0);
s3m::Cell Effect(char command, std::uint8_t info);

struct Tick_State {
    Sample_Time time = 0;
    std::uint16_t sounding = 0;
    std::uint16_t advanced = 0;
    std::uint8_t level = 0;
};

class Music_Rig {
public:
    explicit Music_Rig(const s3m::Song& song);
    explicit Music_Rig(const std::vector<std::uint8_t>& module_bytes);
    ~Music_Rig();
    Music_Rig(const Music_Rig&) = delete;
    Music_Rig& operator=(const Music_Rig&) = delete;

    // Music_Init, Music_Load and Music_Start as the start-up calls them.
    bool Start();
    Demo& d() { return show.d(); }
    Tick_State State();
    // The queries before the first tick, then during each of `count` ticks:
    // the first tick seen one frame after it began, every later one at its
    // start, reached by Music_Wait_Tick.
    std::vector<Tick_State> Ticks(int count);

    Scratch_Dir dir;
    Show show;
    Recording_Clock clock;
};

}  // namespace zdemo::testing
