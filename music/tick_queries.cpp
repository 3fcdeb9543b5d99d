#include "music/tick_queries.h"

#include <algorithm>

namespace zdemo {

namespace {

constexpr std::uint8_t Order_End_Marker = 0xFF;
constexpr std::uint8_t No_Mapped_Sample = 0xFF;

int High_Nibble(std::uint8_t v) { return v >> 4; }
int Low_Nibble(std::uint8_t v) { return v & 0x0F; }

bool Is_Tone_Portamento(std::uint8_t fx) {
    return fx == xmp_fx::Tone_Portamento || fx == xmp_fx::Tone_Volume_Slide;
}

// The note delay of an event in ticks, 0 for none. libxmp looks at the main
// effect first, then the second one; SD0 delays nothing.
int Delay_Of(const xmp_event& ev) {
    if (ev.fxt == xmp_fx::Extended && High_Nibble(ev.fxp) == xmp_fx::Ex_Delay && Low_Nibble(ev.fxp) != 0)
        return Low_Nibble(ev.fxp);
    if (ev.f2t == xmp_fx::Extended && High_Nibble(ev.f2p) == xmp_fx::Ex_Delay && Low_Nibble(ev.f2p) != 0)
        return Low_Nibble(ev.f2p);
    return 0;
}

// The instrument's sample for a note (1-based, 0 for none), as libxmp picks
// it: through the instrument's key map when a note is given.
const xmp_subinstrument* Sub_Instrument(const xmp_module& mod, int instrument, int note) {
    if (instrument < 0 || instrument >= mod.ins || !mod.xxi) return nullptr;
    const xmp_instrument& xi = mod.xxi[instrument];
    if (!xi.sub || xi.nsm <= 0) return nullptr;
    if (note >= 1 && note <= XMP_MAX_KEYS) {
        const int mapped = xi.map[note - 1].ins;
        if (mapped == No_Mapped_Sample || mapped >= xi.nsm) return nullptr;
        return &xi.sub[mapped];
    }
    return &xi.sub[0];
}

int Volume_Value(int v) { return std::clamp(v, 0, static_cast<int>(Max_Channel_Level)); }

int Order_Count(const xmp_module& mod) { return std::clamp(mod.len, 0, XMP_MAX_MOD_LENGTH); }

bool Plays_Pattern(const xmp_module& mod, int pos) {
    return pos >= 0 && pos < Order_Count(mod) && mod.xxo[pos] < mod.pat;
}

// Where libxmp goes after the end of the list: the module's restart position
// when it names a pattern, else the entry point of the song. (libxmp also
// checks that the restart position belongs to the song being played; the
// formats we play restart at 0.)
int Restart_Position(const xmp_module& mod, int entry_point) {
    if (mod.rst >= entry_point && Plays_Pattern(mod, mod.rst)) return mod.rst;
    return entry_point;
}

}  // namespace

const xmp_event* Event_At(const xmp_module& mod, int pattern, int channel, int row) {
    if (!mod.xxp || !mod.xxt) return nullptr;
    if (pattern < 0 || pattern >= mod.pat || channel < 0 || channel >= mod.chn || row < 0) return nullptr;
    const xmp_pattern* p = mod.xxp[pattern];
    if (!p || row >= p->rows) return nullptr;
    // The pattern's track list and the track's events run past their
    // declared single element: libxmp allocates them at their full size.
    const int track = *(p->index + channel);
    if (track < 0 || track >= mod.trk) return nullptr;
    const xmp_track* t = mod.xxt[track];
    if (!t || row >= t->rows) return nullptr;
    return t->event + row;
}

int Tick_Queries::Next_Order(const xmp_module& mod, int entry_point, int from) {
    const int count = Order_Count(mod);
    int pos = std::max(from, -1);
    // Each position is looked at at most twice (before and after one
    // restart); a list with no pattern at all ends at the entry point.
    for (int step = 0; step < 2 * XMP_MAX_MOD_LENGTH + 2; ++step) {
        ++pos;
        if (pos >= count || mod.xxo[pos] == Order_End_Marker) pos = Restart_Position(mod, entry_point);
        if (Plays_Pattern(mod, pos)) return pos;
    }
    return entry_point;
}

int Tick_Queries::Order_After_Row(const xmp_module& mod, int entry_point, int pos, int pattern, int row) {
    bool ends_pattern = false;
    int jump = -1;
    // libxmp takes the channels in order, the second effect before the
    // main one: the last jump wins.
    for (int channel = 0; channel < mod.chn; ++channel) {
        const xmp_event* ev = Event_At(mod, pattern, channel, row);
        if (!ev) continue;
        const std::uint8_t effects[2][2] = {{ev->f2t, ev->f2p}, {ev->fxt, ev->fxp}};
        for (const auto& fx : effects) {
            if (fx[0] == xmp_fx::Jump) {
                ends_pattern = true;
                jump = fx[1];
            } else if (fx[0] == xmp_fx::Break) {
                ends_pattern = true;
            }
        }
    }
    if (ends_pattern) return Next_Order(mod, entry_point, jump >= 0 ? jump - 1 : pos);
    const bool last_row = pattern >= 0 && pattern < mod.pat && mod.xxp && mod.xxp[pattern] &&
                          row >= mod.xxp[pattern]->rows - 1;
    if (last_row) return Next_Order(mod, entry_point, pos);
    return pos;
}

void Tick_Queries::Apply_Event(const xmp_module& mod, const xmp_event& ev, int tick) {
    const bool tone_portamento = Is_Tone_Portamento(ev.fxt) || Is_Tone_Portamento(ev.f2t);
    if (ev.ins != 0 && ev.ins - 1 < mod.ins) {
        const int instrument = ev.ins - 1;
        if (!tone_portamento) channel_instrument_ = instrument;
        if (const xmp_subinstrument* sub = Sub_Instrument(mod, instrument, ev.note)) channel_volume_ = Volume_Value(sub->vol);
    }
    // A note starts when it names a key and does not slide to it, and the
    // channel has an instrument with a sample for it.
    const bool note_starts = ev.note >= 1 && ev.note <= XMP_MAX_KEYS && !tone_portamento &&
                             Sub_Instrument(mod, channel_instrument_, ev.note) != nullptr;
    bool volume_given = false;
    if (ev.vol != 0) {
        channel_volume_ = Volume_Value(ev.vol - 1);  // libxmp keeps the column value plus 1
        volume_given = true;
    }
    const std::uint8_t effects[2][2] = {{ev.f2t, ev.f2p}, {ev.fxt, ev.fxp}};
    for (const auto& fx : effects) {
        if (fx[0] == xmp_fx::Set_Volume) {
            channel_volume_ = Volume_Value(fx[1]);
            volume_given = true;
        } else if (fx[0] == xmp_fx::Extended && High_Nibble(fx[1]) == xmp_fx::Ex_Cut) {
            cut_tick_ = tick + Low_Nibble(fx[1]);
        }
    }
    if (note_starts || volume_given) values_.level = static_cast<std::uint8_t>(channel_volume_);
    if (ev.note == XMP_KEY_OFF || ev.note == XMP_KEY_CUT || ev.note == XMP_KEY_FADE) values_.level = 0;
}

void Tick_Queries::On_Tick(const xmp_module& mod, int entry_point, const xmp_frame_info& info) {
    values_.level = values_.level > Channel_Level_Decay ? static_cast<std::uint8_t>(values_.level - Channel_Level_Decay) : 0;
    const int tick = info.frame;
    if (tick == 0 || !first_row_seen_) {
        // A row starts. The very first row reads 254, the start value the
        // scene script was timed with; every later row its own order.
        values_.sounding = first_row_seen_ ? static_cast<std::uint16_t>(std::clamp(info.pos, 0, 0xFFFF)) : Order_Not_Yet;
        first_row_seen_ = true;
        values_.advanced = static_cast<std::uint16_t>(Order_After_Row(mod, entry_point, info.pos, info.pattern, info.row));
        delay_tick_ = -1;
        cut_tick_ = -1;
        if (const xmp_event* ev = Event_At(mod, info.pattern, 0, info.row)) {
            // A delayed event waits for its tick, as libxmp holds it back;
            // the next row drops it if the row ends first.
            if (const int delay = Delay_Of(*ev); delay > 0) {
                delayed_event_ = *ev;
                delay_tick_ = tick + delay;
            } else {
                Apply_Event(mod, *ev, tick);
            }
        }
    }
    if (delay_tick_ == tick) {
        delay_tick_ = -1;
        Apply_Event(mod, delayed_event_, tick);
    }
    if (cut_tick_ == tick) {
        cut_tick_ = -1;
        values_.level = 0;
    }
}

}  // namespace zdemo
