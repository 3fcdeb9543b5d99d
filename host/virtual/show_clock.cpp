#include "host/virtual/show_clock.h"

#include "host/run/write_all.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "host/run/show_length.h"

namespace zdemo {

Show_Clock::Show_Clock(std::vector<Sample_Time> key_times, std::FILE* console_out)
    : Virtual_Clock(std::move(key_times)), console_out_(console_out) {}

void Show_Clock::Pass_Console(Pc& pc) {
    const std::string_view bytes = pc.console.Unflushed();
    if (!bytes.empty() && console_out_) {
        // Straight to the stream's file, as the real-time hosts write it: an
        // end signal that interrupts a write into a full pipe loses no
        // byte, and the show goes on only once the bytes are out (or the
        // reader has gone). The progress line makes way for them on a
        // terminal; the next update draws it again.
        std::fflush(console_out_);
        Write_Console(fileno(console_out_), bytes);
    }
    pc.console.Mark_Flushed();
}

void Show_Clock::Pump(Pc& pc) {
    Pass_Console(pc);
    if (end_asked_ || End_Signal_Received()) pc.end_requested = true;
    Virtual_Clock::Pump(pc);
}

bool Show_Clock::Wait_For_Key(Pc& pc) {
    Pump(pc);
    return Virtual_Clock::Wait_For_Key(pc);
}

void Show_Clock::Fail(const std::string& message) {
    if (failure_.empty()) failure_ = message;
    end_asked_ = true;
}

void Show_Clock::On_Refresh(Pc& pc, std::int64_t k) {
    if (k * Samples_Per_Refresh < Start()) return;  // passed on the way to --start
    Refresh_Row row;
    row.k = k;
    row.number = refreshes_;
    row.kind = pc.vga.Kind();
    row.page = pc.vga.Start_Address();
    const Music_Queries& queries = pc.sound_card.queries;
    row.sounding_order = queries.Sounding_Order.load();
    row.advanced_order = queries.Advanced_Order.load();
    row.channel_level = queries.Channel_Level.load();
    if (!Failed()) Write_Refresh(pc, row);
    ++refreshes_;
    if (progress_) Show_Progress(false);
}

void Show_Clock::On_Audio(const std::int16_t* stereo, int frames) {
    // The runs of sound break at the --start moment: a run that begins
    // before it lies wholly before it.
    if (Failed() || Now() < Start()) return;
    if (silent_) {
        silence_.assign(static_cast<std::size_t>(frames) * 2, 0);
        stereo = silence_.data();
    }
    Write_Audio(stereo, frames);
}

void Show_Clock::Set_Progress(bool on, const char* what) {
    progress_ = on;
    progress_what_ = what;
    progress_start_ = std::chrono::steady_clock::now();
    progress_last_ = progress_start_;
}

void Show_Clock::Show_Progress(bool last) {
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - progress_last_ < std::chrono::milliseconds(250)) return;
    progress_last_ = now;
    // Below the console's last line, should that end without a line end on
    // the same terminal ("Data file: ..." before the display changes).
    const double wall_s = std::chrono::duration<double>(now - progress_start_).count();
    const double show_s = static_cast<double>(Now()) / Audio_Rate_Hz;
    char text[160];
    std::snprintf(text, sizeof text, "%s: %.1f s of show, %lld frames, %.1fx real time", progress_what_, show_s,
                  static_cast<long long>(refreshes_), wall_s > 0 ? show_s / wall_s : 0.0);
    Write_Status(text);
}

void Show_Clock::End_Progress() {
    if (!progress_) return;
    Show_Progress(true);
    End_Status();
    progress_ = false;
}

int Run_Show_On(Show_Clock& clock, const Options& options, Show_Entry show) {
    auto pc = std::make_unique<Pc>();
    pc->fps = options.fps;
    pc->extender.pool_bytes = options.memory_bytes;
    pc->end_fd = End_Signal_Fd();
    pc->host = &clock;
    clock.Set_Silent(options.no_sound);
    int code = 0;
    {
        End_Signal_Hold hold;
        code = show(*pc);
        // The end has been honoured: what comes now is for the files.
        End_Signal_Hold::Show_Ended();
        clock.Set_Signals_At_Show_End(End_Signal_Count());
    }
    // The last progress line ends before the closing line, which ends
    // without a line end of its own.
    clock.End_Progress();
    clock.Pass_Console(*pc);
    // A --start past the show's end is known only now.
    if (clock.Now() < clock.Start() && !pc->end_requested && !clock.Tells_Start_Past_End())
        Write_Note(Start_Past_End_Note(clock.Now(), clock.Start()));
    pc->host = nullptr;
    return code;
}

}  // namespace zdemo
