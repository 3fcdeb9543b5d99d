#include "music/player.h"

#include <algorithm>
#include <climits>

namespace zdemo {

namespace {
constexpr int Frame_Bytes = 2 * static_cast<int>(sizeof(std::int16_t));  // stereo, 16-bit
constexpr int Output_Format = 0;  // libxmp's default: signed 16-bit stereo
}  // namespace

Music_Player::Music_Player(Music_Queries& queries) : queries_(queries) {}

Music_Player::~Music_Player() { Release(); }

bool Music_Player::Load(const std::uint8_t* bytes, std::size_t size) {
    if (Started() || size == 0 || size > static_cast<std::size_t>(LONG_MAX)) return false;
    if (!context_) context_ = xmp_create_context();
    if (!context_) return false;
    if (loaded_) {
        xmp_release_module(context_);
        loaded_ = false;
        module_ = nullptr;
    }
    if (xmp_load_module_from_memory(context_, bytes, static_cast<long>(size)) != 0) return false;
    xmp_module_info info{};
    xmp_get_module_info(context_, &info);
    if (!info.mod) {
        xmp_release_module(context_);
        return false;
    }
    // libxmp 4.5 keeps a sample whose data lies past the end of the file
    // with its length and loop but no data, and its invert loop (the MOD
    // effect EFx) then writes into the missing data. Such a sample sounds
    // nothing either way; without its loop nothing writes into it.
    for (int i = 0; info.mod->xxs && i < info.mod->smp; ++i) {
        xmp_sample& sample = info.mod->xxs[i];
        if (!sample.data) sample.flg &= ~(XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR | XMP_SAMPLE_LOOP_REVERSE);
    }
    module_ = info.mod;
    entry_point_ = (info.num_sequences > 0 && info.seq_data) ? info.seq_data[0].entry_point : 0;
    loaded_ = true;
    return true;
}

bool Music_Player::Start() {
    if (!loaded_ || Started()) return false;
    if (xmp_start_player(context_, Audio_Rate_Hz, Output_Format) != 0) return false;
    playing_ = true;
    // The first tick is rendered here, while the show's thread still owns
    // libxmp; Render publishes its values when it produces its first frame.
    Begin_Tick();
    next_tick_start_.store(rendered_.load(std::memory_order_acquire) + tick_frames_left_, std::memory_order_release);
    started_.store(true, std::memory_order_release);
    return true;
}

void Music_Player::Release() {
    started_.store(false, std::memory_order_release);
    if (context_) {
        if (playing_) xmp_end_player(context_);
        if (loaded_) xmp_release_module(context_);
        xmp_free_context(context_);
    }
    context_ = nullptr;
    module_ = nullptr;
    loaded_ = false;
    playing_ = false;
    tick_audio_ = nullptr;
    tick_frames_left_ = 0;
}

void Music_Player::Begin_Tick() {
    if (playing_ && xmp_play_frame(context_) == 0) {
        xmp_get_frame_info(context_, &info_);
        const int frames = info_.buffer_size / Frame_Bytes;
        if (frames > 0 && info_.buffer) {
            tick_audio_ = static_cast<const std::int16_t*>(info_.buffer);
            tick_frames_left_ = frames;
            tick_queries_.On_Tick(*module_, entry_point_, info_);
            return;
        }
    }
    // The module has ended (or never had anything to play): silence, with
    // ticks of the default length so that waits on the music go on.
    tick_audio_ = nullptr;
    tick_frames_left_ = static_cast<int>(Silent_Tick_Frames);
}

void Music_Player::Store(const Query_Values& v) {
    queries_.Sounding_Order.store(v.sounding, std::memory_order_release);
    queries_.Advanced_Order.store(v.advanced, std::memory_order_release);
    queries_.Channel_Level.store(v.level, std::memory_order_release);
}

void Music_Player::Publish(Sample_Time start) {
    Query_Values v = tick_queries_.Values();
    if (!heard_later_.load(std::memory_order_acquire)) {
        Store(v);
        return;
    }
    // A device's first sound is heard only once it has opened and filled,
    // while the show has long started: the first row's start value (254),
    // which scene 1 takes for its end, would be found at a moment set by how
    // soon the device opened. A PC's show first looked at the music after
    // its start-up, long after the first row (the capture, which starts up
    // in no time, looks 35 ms in), and a pull of a device's used to publish
    // the first row and the next at once: with a listener the first row
    // reads order 0.
    if (v.sounding == Order_Not_Yet) v.sounding = 0;
    const std::uint32_t added = pending_added_.load(std::memory_order_relaxed);
    if (added - pending_taken_.load(std::memory_order_acquire) == Pending_Tick_Room) return;
    pending_[added % Pending_Tick_Room] = Pending_Tick{start, v};
    pending_added_.store(added + 1, std::memory_order_release);
}

void Music_Player::Heard_Later(bool later) {
    // Nothing renders meanwhile.
    const std::uint32_t added = pending_added_.load(std::memory_order_acquire);
    if (!later && added != pending_taken_.load(std::memory_order_acquire)) {
        // Everything rendered counts as heard from now on: the newest values.
        Store(tick_queries_.Values());
    }
    pending_taken_.store(added, std::memory_order_release);
    heard_from_.store(rendered_.load(std::memory_order_acquire), std::memory_order_relaxed);
    heard_later_.store(later, std::memory_order_release);
}

void Music_Player::Heard_Up_To(Sample_Time position) {
    const Sample_Time from = heard_from_.load(std::memory_order_relaxed);
    std::uint32_t taken = pending_taken_.load(std::memory_order_relaxed);
    const std::uint32_t added = pending_added_.load(std::memory_order_acquire);
    while (taken != added && pending_[taken % Pending_Tick_Room].start - from <= position) {
        Store(pending_[taken % Pending_Tick_Room].values);
        ++taken;
    }
    pending_taken_.store(taken, std::memory_order_release);
}

int Music_Player::Pending_Ticks() const {
    return static_cast<int>(pending_added_.load(std::memory_order_acquire) -
                            pending_taken_.load(std::memory_order_acquire));
}

void Music_Player::Render(std::int16_t* stereo, int frames) {
    if (frames <= 0) return;
    Sample_Time position = rendered_.load(std::memory_order_relaxed);
    if (!started_.load(std::memory_order_acquire)) {
        std::fill_n(stereo, static_cast<std::size_t>(frames) * 2, std::int16_t{0});
        rendered_.store(position + frames, std::memory_order_release);
        return;
    }
    if (!first_tick_published_) {
        // The first tick begins with this frame.
        first_tick_published_ = true;
        Publish(position);
    }
    while (frames > 0) {
        if (tick_frames_left_ == 0) {
            Begin_Tick();
            Publish(position);
        }
        const int n = std::min(frames, tick_frames_left_);
        const std::size_t samples = static_cast<std::size_t>(n) * 2;
        if (tick_audio_) {
            std::copy_n(tick_audio_, samples, stereo);
            tick_audio_ += samples;
        } else {
            std::fill_n(stereo, samples, std::int16_t{0});
        }
        stereo += samples;
        frames -= n;
        tick_frames_left_ -= n;
        position += n;
    }
    // A tick that begins exactly here has begun too.
    if (tick_frames_left_ == 0) {
        Begin_Tick();
        Publish(position);
    }
    rendered_.store(position, std::memory_order_release);
    next_tick_start_.store(position + tick_frames_left_, std::memory_order_release);
}

Sample_Time Music_Player::Next_Tick_Start() const {
    if (!Started()) return Rendered() + Silent_Tick_Frames;
    return next_tick_start_.load(std::memory_order_acquire);
}

}  // namespace zdemo
