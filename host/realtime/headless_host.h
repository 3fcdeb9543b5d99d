// The headless real-time host: no display; keys from a terminal on
// standard input (in raw mode) and from the script; sleeps that wake for a
// key, a signal or a deadline, and never spin.
#pragma once

#include "host/realtime/realtime_host.h"

namespace zdemo {

class Headless_Host : public Realtime_Host {
public:
    // keys_fd: a terminal to read keys from, already in raw mode, or -1.
    Headless_Host(Realtime_Settings settings, int keys_fd);

    void Sleep_Until(Pc& pc, Sample_Time t) override;
    void Pump(Pc& pc) override;
    bool Wait_For_Key(Pc& pc) override;

private:
    // Blocks until `deadline` (or for good, with none), a terminal byte or
    // a signal; at most a tenth of a second, so that a lost audio device is
    // noticed while a key is awaited.
    void Wait_Events(const std::optional<Clock::time_point>& deadline);
    void Read_Terminal(Pc& pc);

    int keys_fd_;
    // The last wait found the terminal with nothing to read, at this moment.
    bool terminal_quiet_ = false;
    Clock::time_point terminal_quiet_since_{};
};

}  // namespace zdemo
