#include "host/run/viewer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>

#include "driver/demo.h"
#include "driver/driver.h"
#include "host/run/fast_forward.h"
#include "host/run/show_length.h"
#include "host/run/terminal.h"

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

}  // namespace

int Run_Viewer(Host& host, const Options& options, int console_fd, void (*after_run)(Pc&, void*), void* context) {
    const Sample_Time start = Start_Time(options);
    int code = 0;
    for (bool first = true;; first = false) {
        auto pc = std::make_unique<Pc>();
        pc->fps = options.fps;
        pc->extender.pool_bytes = options.memory_bytes;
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
        code = Run_Demo(*demo);
        Write_Console(console_fd, pc->console.Unflushed());
        pc->console.Mark_Flushed();
        // A --start past the show's end is known only now.
        if (way && !way->Handed_Over() && !pc->end_requested) Write_Note(Start_Past_End_Note(way->Now(), start));
        const bool natural_end =
            demo->driver.state == Script_State::Ending && !pc->end_requested && !watch.Key_Seen();
        if (after_run) after_run(*pc, context);
        demo.reset();
        pc->host = nullptr;
        if (!options.loop || !natural_end) break;
        // The closing line ends without a line end; on a terminal the next
        // run's lines begin on a line of their own.
        Terminal_End_Line(console_fd);
    }
    return code;
}

}  // namespace zdemo
