// Runs a program (the built zdemo unless told otherwise) as a user would, as
// a child process with its own arguments, environment, working directory,
// standard input and limits, and collects what it writes to standard output
// and standard error. Standard output is read only when the test says so
// (so that a full pipe can hold the program where it writes), and the state
// of its main thread can be looked at from outside.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/environment.h"

namespace zdemo::testing {

struct Program_Result {
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;
    bool timed_out = false;
    std::string out;
    std::string err;
    double seconds = 0;  // from the start to the end
};

struct Program_Options {
    std::string program;             // empty: the zdemo under test
    std::vector<std::string> args;   // after the program's name
    Environment_Changes env;         // on top of the test's own environment
    std::string cwd;                 // empty: the test's own
    int stdin_fd = -1;               // -1: /dev/null
    int stdout_fd = -1;              // -1: a pipe that the runner reads
    int stderr_fd = -1;              // -1: a pipe that the runner reads
    std::optional<std::pair<uid_t, gid_t>> user;  // run as this user and group
    unsigned long long address_space_bytes = 0;   // the address-space limit, when not 0
    // A process group of its own, as a shell's job: the stop signals of job
    // control then stop it even where the test's own group is orphaned (as
    // under a runner whose parent has gone), where the kernel drops them.
    bool own_process_group = false;
};

class Running_Program {
public:
    explicit Running_Program(const Program_Options& options);
    // zdemo with these arguments, unattended (Unattended_Environment) with
    // `env` on top; standard input from stdin_fd (-1: /dev/null); as the
    // given user and group when `user` is set. `program`: another build of
    // zdemo than the one under test, when set; `address_space_bytes`: the
    // process's address-space limit, when not 0.
    Running_Program(const std::vector<std::string>& args, const Environment_Changes& env, int stdin_fd,
                    std::optional<std::pair<uid_t, gid_t>> user = std::nullopt, const std::string& program = {},
                    unsigned long long address_space_bytes = 0);
    ~Running_Program();
    Running_Program(const Running_Program&) = delete;
    Running_Program& operator=(const Running_Program&) = delete;

    pid_t Pid() const { return pid_; }
    // Reads output until standard output holds `text`; false at the time
    // limit or when the program has ended without it.
    bool Wait_For_Output(const std::string& text, std::chrono::milliseconds limit);
    const std::string& Out() const { return result_.out; }
    // Waits until the main thread has slept through a whole `window` (all
    // samples in state S or D, never running) and `not_before` has passed
    // since the start. False past the limit.
    bool Wait_Until_Asleep(std::chrono::milliseconds window, std::chrono::milliseconds not_before,
                           std::chrono::milliseconds limit);
    // Whether the main thread was seen running (state R) in a window.
    bool Seen_Running(std::chrono::milliseconds window);
    void Send_Signal(int sig);
    // Whether the process has a handler for `sig` (its /proc status).
    bool Catches(int sig) const;
    // Whether the process is still there (not ended, not a zombie).
    bool Running() const;
    // Reads everything to the end and waits for the process (killing it past
    // the limit).
    Program_Result Finish(std::chrono::milliseconds limit);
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
    Program_Result result_;
};

// The path of the zdemo program under test.
std::string Zdemo_Path();

// Runs a program to its end.
Program_Result Run_Zdemo(const Program_Options& options,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(30000));

// Runs another program (its path, then its arguments) to its end, with
// `env` on top of the test's own environment, and gives its standard output.
std::string Output_Of(const std::vector<std::string>& command, const Environment_Changes& env = {},
                      std::chrono::milliseconds limit = std::chrono::milliseconds(60000));

// An unattended run of zdemo with these arguments (Unattended_Environment).
Program_Options Unattended(std::vector<std::string> args);

}  // namespace zdemo::testing
