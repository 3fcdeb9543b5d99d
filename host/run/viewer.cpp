#include "host/run/viewer.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "driver/demo.h"
#include "driver/driver.h"
#include "host/run/fast_forward.h"
#include "host/run/show_end.h"
#include "host/run/show_length.h"
#include "host/run/signals.h"
#include "host/run/terminal.h"
#include "host/run/write_all.h"

namespace zdemo {

namespace {

// Passes every call on and notes whether a key ever reached the BIOS
// buffer: keys come in only through the host, so a look after each call
// sees every one before the show can take it.
class Key_Watch : public Host {
public:
    explicit Key_Watch(Host& host) : host_(host) {}
    Sample_Time Now() const override { return host_.Now(); }
    bool Virtual_Time() const override { return host_.Virtual_Time(); }
    void Sleep_Until(Pc& pc, Sample_Time t) override {
        host_.Sleep_Until(pc, t);
        Look(pc);
    }
    void Pump(Pc& pc) override {
        host_.Pump(pc);
        Look(pc);
    }
    bool Wait_For_Key(Pc& pc) override {
        const bool result = host_.Wait_For_Key(pc);
        Look(pc);
        return result;
    }
    bool Open_Audio(Audio_Source& source) override { return host_.Open_Audio(source); }
    void Close_Audio() override { host_.Close_Audio(); }
    bool Restart_At(Sample_Time t) override { return host_.Restart_At(t); }
    void Note(std::string_view line) override { host_.Note(line); }
    bool Key_Seen() const { return key_seen_; }

private:
    void Look(Pc& pc) { key_seen_ = key_seen_ || !pc.keyboard.Empty(); }
    Host& host_;
    bool key_seen_ = false;
};

// ---------------------------------------------------------------- a lost display

// The run in progress, for the X library's IO error handler.
Demo* run_demo = nullptr;
int run_console_fd = -1;
bool display_lost = false;

// The X connection is gone (the server ended, the window's client killed
// by the window manager's xkill): for the show that is the window closing.
// Xlib ends the process as soon as this handler returns, and it is called
// deep inside SDL's event pump, in the middle of a frame, with Xlib's and
// SDL's own state half changed: unwinding from here (longjmp, an exception)
// would leave both with locks held and the show could not go on anyway
// without its window. So the handler takes the show's own way out where it
// stands, as Common_Exit would: Shut_Down (the music stopped, text mode,
// the closing line), the console's last bytes out, the terminal given back,
// and the process ends with exit code 0, without a return into Xlib. Nothing
// here calls X again. Between runs and after the last, the closing line is
// out already.
struct _XDisplay;
int On_Display_Lost(_XDisplay*) {
    if (!display_lost) {
        display_lost = true;
        if (run_demo) {
            try {
                Shut_Down(*run_demo);
                if (run_demo->pc.host) run_demo->pc.host->Close_Audio();
            } catch (...) {
                // The closing line is printed whatever the music's end did.
            }
            if (run_console_fd >= 0) Write_All(run_console_fd, run_demo->pc.console.Unflushed());
        }
        Terminal_End_Line(run_console_fd);
        Terminal_Restore();
        std::fflush(nullptr);
    }
    _exit(0);
}

// When SDL has loaded the X library (a window on X), its IO error handler
// is the lost display's. A Wayland display that goes is a quit event of
// SDL's own, which the window takes as a close.
void Take_A_Lost_Display_As_A_Close() {
#if defined(__EMSCRIPTEN__)
    void* x11 = nullptr;  // no X library in a WebAssembly program (its dlopen only aborts)
#else
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
#endif
    if (!x11) return;
    using Handler = int (*)(_XDisplay*);
    using Set_Handler = Handler (*)(Handler);
    if (auto set = reinterpret_cast<Set_Handler>(dlsym(x11, "XSetIOErrorHandler"))) set(&On_Display_Lost);
    dlclose(x11);  // the load SDL made stays
}

}  // namespace

int Run_Viewer(Host& host, const Options& options, int console_fd, void (*after_run)(Pc&, void*), void* context) {
    const Sample_Time start = Start_Time(options);
    Take_A_Lost_Display_As_A_Close();
    run_console_fd = console_fd;
    int code = 0;
    for (bool first = true;; first = false) {
        auto pc = std::make_unique<Pc>();
        pc->fps = options.fps;
        pc->extender.pool_bytes = options.memory_bytes;
        pc->end_fd = End_Signal_Fd();
        std::optional<Fast_Forward_Host> way;
        Host* run_host = &host;
        if (first && start > 0) {
            way.emplace(host, start, Key_Sample_Times(options), console_fd);
            run_host = &*way;
        } else if (!first) {
            host.Restart_At(0);  // a fresh machine boots at time 0
        }
        Key_Watch watch(*run_host);
        pc->host = &watch;
        auto demo = std::make_unique<Demo>(*pc);
        run_demo = demo.get();
        code = Run_Demo(*demo);
        Write_Console(console_fd, pc->console.Unflushed());
        pc->console.Mark_Flushed();
        // A --start past the show's end is known only now.
        if (way && !way->Handed_Over() && !pc->end_requested) Write_Note(Start_Past_End_Note(way->Now(), start));
        const Show_End end = How_The_Show_Ended(*demo, watch.Key_Seen());
        if (after_run) after_run(*pc, context);
        run_demo = nullptr;
        demo.reset();
        if (options.loop && end == Show_End::Natural) {
            pc->host = nullptr;
            // The closing line ends without a line end; on a terminal the
            // next run's lines begin on a line of their own.
            Terminal_End_Line(console_fd);
            continue;
        }
        if (end == Show_End::Own_Message) {
            // A window's viewer does not see standard output.
            const std::string message = Ending_Message(pc->console.transcript);
            Write_Note("zdemo: the show ended on its message \"" + message + "\"");
        }
        // Ended by itself, the show leaves its final screen standing, as
        // DOS did, where there is a screen to keep; a key, a close or a
        // signal ends the hold.
        if (end == Show_End::Natural || end == Show_End::Own_Message || end == Show_End::By_Itself) {
            pc->host = &host;
            host.Hold_Final_Screen(*pc);
        }
        pc->host = nullptr;
        break;
    }
    return code;
}

}  // namespace zdemo
