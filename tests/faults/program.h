// The zdemo program run from a demo directory of the fault tests, caught in
// a chosen state and ended by a signal (or a closed window): its standard
// output is read only when the test says so (so that a full pipe can hold
// the program where it writes), and the state of its main thread can be
// looked at from outside.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zdemo::testing {

struct Run_Result {
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;
    bool timed_out = false;
    std::string out;
    std::string err;
};

class Zdemo_Process {
public:
    // zdemo with these arguments, the dummy audio driver and no display
    // unless `env` says otherwise; standard input from stdin_fd (-1:
    // /dev/null); as the given user and group when `user` is set.
    // `program`: another build of zdemo than the one under test, when set;
    // `address_space_bytes`: the process's address-space limit, when not 0.
    Zdemo_Process(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& env,
                  int stdin_fd, std::optional<std::pair<uid_t, gid_t>> user = std::nullopt,
                  const std::string& program = {}, unsigned long long address_space_bytes = 0);
    ~Zdemo_Process();
    Zdemo_Process(const Zdemo_Process&) = delete;
    Zdemo_Process& operator=(const Zdemo_Process&) = delete;

    pid_t Pid() const { return pid_; }
    // Reads standard output until it holds `text`; false past the limit or
    // at the end of the output.
    bool Read_Until(const std::string& text, std::chrono::milliseconds limit);
    const std::string& Out() const { return result_.out; }
    // Waits until the main thread has slept through a whole `window` (all
    // samples in state S or D, never running) and `not_before` has passed
    // since the start. False past the limit.
    bool Wait_Until_Asleep(std::chrono::milliseconds window, std::chrono::milliseconds not_before,
                           std::chrono::milliseconds limit);
    // Whether the main thread was seen running (state R) in a window.
    bool Seen_Running(std::chrono::milliseconds window);
    void Signal(int sig);
    // Whether the process has a handler for `sig` (its /proc status).
    bool Catches(int sig) const;
    // Whether the process is still there (not ended, not a zombie).
    bool Running() const;
    // Reads everything to the end and waits for the process (killing it past
    // the limit).
    Run_Result Finish(std::chrono::milliseconds limit);
    // Seconds since the signal was sent, as Finish measured them.
    double Seconds_After_Signal() const { return after_signal_; }

private:
    char Main_Thread_State() const;
    bool Read_Some(int timeout_ms);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point signalled_;
    double after_signal_ = 0;
    Run_Result result_;
};

}  // namespace zdemo::testing
