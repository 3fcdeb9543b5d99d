// The sound card's mixer: libxmp playing the loaded module, one player tick
// at a time, with the three queries published as each tick begins.
//
// Threads. Until Start the host may pull Render on its audio thread; it gives
// silence and touches no libxmp state. Load and Start run on the show's
// thread. Start sets libxmp up, renders the first tick and hands everything
// over with a release store that Render takes with an acquire load; from
// then on only Render calls libxmp, on whichever thread the host calls it
// (calls never overlap). Release runs on the show's thread once the host has
// stopped pulling (Close_Audio has returned).
//
// Timing. Ticks follow one another in sample time, counted in frames
// rendered since the audio was opened. The first tick begins at the first
// frame Render produces after Start. Whenever Render has produced frames up
// to position p, every tick that begins at or before p has been rendered by
// libxmp and its query values are published, so the queries change exactly
// at tick boundaries; Next_Tick_Start is the first tick start after p.
//
// Heard later. A sound device plays a frame some time after Render made it
// (the device's buffers, a sound server's own). Once the output says so
// (Heard_Later), each tick's values wait in a short queue, with the frame
// the tick begins at, until Heard_Up_To reports the listener at that frame:
// the queries then change as the tick is heard, not as it is rendered. The
// queue takes no lock (the audio thread never waits for the show's): Render
// adds, Heard_Up_To takes. It holds Pending_Tick_Room ticks; a tick that
// finds it full is not queued (nobody has looked for over half a second),
// the oldest keep their moments, and letting go of the listener gives the
// newest values. Heard later, the first row reads order 0, not 254 (see
// Publish).
#pragma once

#include <xmp.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "pc/host.h"
#include "music/music.h"
#include "music/tick_queries.h"

namespace zdemo {

class Music_Player final : public Audio_Source {
public:
    // Ticks that can wait to be heard (at the fastest tempo, 64 ticks are
    // over 600 ms of sound).
    static constexpr int Pending_Tick_Room = 64;

    // The player publishes into `queries`, which must outlive it.
    explicit Music_Player(Music_Queries& queries);
    ~Music_Player() override;
    Music_Player(const Music_Player&) = delete;
    Music_Player& operator=(const Music_Player&) = delete;

    // The module from its file's bytes (libxmp keeps its own copy). False
    // when libxmp does not take it. Show's thread, before Start.
    bool Load(const std::uint8_t* bytes, std::size_t size);
    bool Loaded() const { return loaded_; }

    // Playing from order 0 at 48,000 Hz, 16-bit stereo. Show's thread.
    bool Start();
    bool Started() const { return started_.load(std::memory_order_acquire); }

    // libxmp is ended and released. Only once nothing calls Render.
    void Release();

    void Render(std::int16_t* stereo, int frames) override;
    Sample_Time Next_Tick_Start() const override;
    void Heard_Later(bool later) override;
    void Heard_Up_To(Sample_Time position) override;
    // Ticks rendered whose values wait to be heard.
    int Pending_Ticks() const;
    // Frames rendered since the audio was opened.
    Sample_Time Rendered() const { return rendered_.load(std::memory_order_acquire); }

private:
    // Renders the next tick with libxmp and works out its query values; a
    // module that has ended gives a silent tick of the default length.
    void Begin_Tick();
    // The values of the tick that begins at frame `start`: into the queries
    // now, or into the queue to wait until that frame is heard.
    void Publish(Sample_Time start);
    void Store(const Query_Values& v);

    Music_Queries& queries_;
    xmp_context context_ = nullptr;
    const xmp_module* module_ = nullptr;
    int entry_point_ = 0;
    bool loaded_ = false;
    bool playing_ = false;  // xmp_start_player succeeded
    std::atomic<bool> started_{false};

    // Owned by Render once started.
    bool first_tick_published_ = false;
    Tick_Queries tick_queries_;
    xmp_frame_info info_{};
    const std::int16_t* tick_audio_ = nullptr;  // what is left of the tick's frames; null for silence
    int tick_frames_left_ = 0;

    std::atomic<Sample_Time> rendered_{0};
    std::atomic<Sample_Time> next_tick_start_{0};

    struct Pending_Tick {
        Sample_Time start = 0;
        Query_Values values;
    };
    // The queue of ticks not yet heard, from pending_taken_ to
    // pending_added_ (counts, the slot being the count modulo the room):
    // Render adds on the audio thread, Heard_Up_To takes on the show's.
    std::atomic<bool> heard_later_{false};
    std::atomic<Sample_Time> heard_from_{0};  // the first frame rendered since Heard_Later(true)
    std::array<Pending_Tick, Pending_Tick_Room> pending_{};
    std::atomic<std::uint32_t> pending_added_{0};
    std::atomic<std::uint32_t> pending_taken_{0};
};

}  // namespace zdemo
