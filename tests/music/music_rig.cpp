/*
 * Builds small S3M songs and plays them through the show's own music calls on a virtual clock. A
 * song becomes module bytes, which the rig writes to its scratch directory as sound.s3m for Start
 * to load. Ticks then moves the clock on and takes a State snapshot at each stop, so Start has to
 * succeed first.
 */
#include "music_rig.h"
#include "support/test_song.h"

namespace zdemo::testing {

s3m::Sample Square_Sample(std::uint8_t volume) {
    s3m::Sample s = Square_Tone(64, 192);
    s.name = "square";
    s.volume = volume;
    return s;
}

s3m::Song Test_Song(int speed, int patterns, int channels) {
    s3m::Song song;
    song.title = "test";
    song.channels = channels;
    song.initial_speed = static_cast<std::uint8_t>(speed);
    song.samples.push_back(Square_Sample(48));
    song.patterns.resize(static_cast<std::size_t>(patterns));
    return song;
}

s3m::Cell Play(std::uint8_t volume, char command, std::uint8_t info) {
    s3m::Cell c;
    c.note = s3m::Note(4, 0);
    c.instrument = 1;
    c.volume = volume;
    // Command 0 means no effect and leaves the cell's default command, though info is still
    // stored.
    if (command) c.command = s3m::Command(command);
    c.info = info;
    return c;
}

s3m::Cell Effect(char command, std::uint8_t info) {
    s3m::Cell c;
    c.command = s3m::Command(command);
    c.info = info;
    return c;
}

Music_Rig::Music_Rig(const s3m::Song& song) : Music_Rig(s3m::Write_S3m(song)) {}

Music_Rig::Music_Rig(const std::vector<std::uint8_t>& module_bytes) {
    dir.Write("sound.s3m", module_bytes);
    show.pc->host = &clock;
}

// The destructor's body runs before the members go, so the music shuts down while show and clock
// still exist.
Music_Rig::~Music_Rig() { Music_Shutdown(show.d()); }

bool Music_Rig::Start() {
    Demo& dm = show.d();
    // The && chain stops at the first failure: a module that does not load is not started.
    return Music_Init(dm, 0, 22500, 1024) && Music_Load(dm, "sound.s3m", dm.driver.Module_Record.data(), 5) &&
           Music_Start(dm, dm.driver.Module_Record.data(), 0);
}

Tick_State Music_Rig::State() {
    return {clock.Now(), Sounding_Order(d()), Advanced_Order(d()), Channel_Level(d())};
}

std::vector<Tick_State> Music_Rig::Ticks(int count) {
    std::vector<Tick_State> out;
    out.push_back(State());
    show.pc->Sleep_Until(clock.Now() + 1);
    out.push_back(State());
    // Starts at 1 because the sleep above covered the first tick: Ticks(3) waits twice and returns
    // four states.
    for (int i = 1; i < count; ++i) {
        Music_Wait_Tick(d());
        out.push_back(State());
    }
    return out;
}

}  // namespace zdemo::testing
