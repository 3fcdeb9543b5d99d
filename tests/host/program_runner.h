// Runs the built zdemo program as a user would, with its own environment,
// working directory and standard input, and collects what it writes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zdemo::testing {

struct Program_Result {
    int exit_code = -1;   // -1 when ended by a signal
    int signal = 0;
    bool timed_out = false;
    std::string out;
    std::string err;
    double seconds = 0;
};

struct Program_Options {
    std::string program;                                   // empty: the zdemo under test
    std::vector<std::string> args;                         // after the program's name
    std::map<std::string, std::optional<std::string>> env; // set, or unset with nullopt
    std::string cwd;                                       // empty: the test's own
    int stdin_fd = -1;                                     // -1: /dev/null
};

class Running_Program {
public:
    explicit Running_Program(const Program_Options& options);
    ~Running_Program();
    Running_Program(const Running_Program&) = delete;
    Running_Program& operator=(const Running_Program&) = delete;

    // Reads output until standard output holds `text`; false at the time
    // limit or when the program has ended without it.
    bool Wait_For_Output(const std::string& text, std::chrono::milliseconds limit);
    void Send_Signal(int sig);
    // Waits for the end (killing the program past the limit).
    Program_Result Finish(std::chrono::milliseconds limit);
    const std::string& Out() const { return result_.out; }

private:
    bool Read_Some(int timeout_ms);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::chrono::steady_clock::time_point start_;
    Program_Result result_;
};

// The path of the zdemo program under test.
std::string Zdemo_Path();

// Runs zdemo to its end.
Program_Result Run_Zdemo(const Program_Options& options,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(30000));

// An environment for unattended runs: no display, the dummy audio driver.
Program_Options Unattended(std::vector<std::string> args);

// A demo directory holding the small show of mini_show.h, made once for the
// test program and removed at its end.
const std::string& Mini_Show_Dir();

// An unattended run of the small show whose extended memory holds the
// module but not the first area, so the start-up shows "I refuse to work
// just because." and waits for a key: a run that waits, whatever else the
// show does.
Program_Options Waiting_For_A_Key(std::vector<std::string> args);
inline constexpr std::string_view Refusal = "I refuse to work just because.";

}  // namespace zdemo::testing
