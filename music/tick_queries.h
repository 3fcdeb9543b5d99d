// The three music queries, worked out once per player tick from the module's
// own data and from where libxmp says it is (its frame information after the
// tick was rendered). Plain logic with no thread or clock in it: the player
// feeds it every tick it renders.
//
// Sounding_Order: set at the start of every row to the row's order position,
// except during the very first row, which reads 254.
//
// Advanced_Order: set at the start of every row to the order position that
// follows the row: the row's own, or, when the row ends its pattern (its last
// row, or a jump or break in any channel), the position libxmp moves on to:
// a jump's target or the next position, passing over entries that name no
// pattern (254 among them), and back to the restart position after the last
// entry or at a 255 (which libxmp takes as the song's end). A pattern loop
// (SBx) on a pattern's last row is not foreseen.
//
// Channel_Level, the first channel: every tick it drops by 2, not below 0;
// then the tick's events set it. A note starts (its row's tick 0, or its
// delay tick under SDx) with the channel's volume: the volume column when the
// row gives one, else the instrument's default volume when the row names an
// instrument, else the volume the channel last had from either (volume
// slides are not followed); a tone portamento (G, L) starts no note. A volume
// column (or a MOD's set-volume effect) without a note sets it too. A
// key-off or cut note (^^) sets 0, and so does SCx on tick x of its row.
// Values are the module's own, before global volume.
#pragma once

#include <xmp.h>

#include <cstdint>

namespace zdemo {

// The effect codes libxmp's loaders store in events (its own numbering, not
// the tracker's letters). The tests check them against a loaded module.
namespace xmp_fx {
constexpr std::uint8_t Tone_Portamento = 0x03;   // S3M G, MOD 3
constexpr std::uint8_t Tone_Volume_Slide = 0x05;  // S3M L, MOD 5
constexpr std::uint8_t Jump = 0x0B;              // S3M B, MOD B: jump to order
constexpr std::uint8_t Set_Volume = 0x0C;        // MOD C (S3M has the volume column)
constexpr std::uint8_t Break = 0x0D;             // S3M C, MOD D: pattern break
constexpr std::uint8_t Extended = 0x0E;          // S3M S, MOD E: sub-effect in the high nibble
constexpr std::uint8_t Ex_Cut = 0x0C;            // SCx: note cut on tick x
constexpr std::uint8_t Ex_Delay = 0x0D;          // SDx: note delayed to tick x
}  // namespace xmp_fx

// The start values: before the first tick the player reports order 0 as
// sounding and 254 as the order moved on to; the first row reads 254.
constexpr std::uint16_t Order_Not_Yet = 254;
constexpr std::uint8_t Max_Channel_Level = 64;
constexpr std::uint8_t Channel_Level_Decay = 2;

struct Query_Values {
    std::uint16_t sounding = 0;
    std::uint16_t advanced = Order_Not_Yet;
    std::uint8_t level = 0;
};

class Tick_Queries {
public:
    // One rendered tick. `entry_point` is where libxmp restarts the song
    // (its first sequence's entry point).
    void On_Tick(const xmp_module& mod, int entry_point, const xmp_frame_info& info);
    const Query_Values& Values() const { return values_; }

    // The order position the player moves on to from `from` when a pattern
    // ends, as libxmp's sequencer does it: the next position, with entries
    // that name no pattern (254 among them) skipped, and a 255 or the end of
    // the list going back to the restart position.
    static int Next_Order(const xmp_module& mod, int entry_point, int from);
    // The order position that follows the given row: the next position when
    // the row ends the pattern (its last row, or a jump or break effect in
    // any channel; a jump goes to its target), else the row's own.
    static int Order_After_Row(const xmp_module& mod, int entry_point, int pos, int pattern, int row);

private:
    void Apply_Event(const xmp_module& mod, const xmp_event& ev, int tick);

    Query_Values values_;
    bool first_row_seen_ = false;
    // The first channel as the level follows it.
    int channel_volume_ = Max_Channel_Level;
    int channel_instrument_ = -1;
    xmp_event delayed_event_{};
    int delay_tick_ = -1;  // tick of the row on which the delayed event starts
    int cut_tick_ = -1;    // tick of the row on which the note is cut
};

// The event of a channel on a row, or null when the module has none there.
const xmp_event* Event_At(const xmp_module& mod, int pattern, int channel, int row);

}  // namespace zdemo
