/*
 * Starts a child process with fork and execve, gathers its output through pipes and watches it
 * through /proc. The constructor sets up descriptors, limits and user in the child, and the parent
 * keeps the read ends. Read_Some is the one place that reads them: Wait_For_Output and Finish call
 * it in a loop, and a descriptor of -1 marks a stream that has ended or was never piped. Finish
 * reaps the child and completes the result, so calls that need the process have to come before it.
 * If Finish was not reached, the destructor kills and reaps the child.
 */
#include "support/program.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace zdemo::testing {

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto Sample_Step = std::chrono::milliseconds(10);

Program_Options Unattended_Options(const std::vector<std::string>& args, const Environment_Changes& env_changes,
                                   int stdin_fd, std::optional<std::pair<uid_t, gid_t>> user,
                                   const std::string& program, unsigned long long address_space_bytes) {
    Program_Options o;
    o.program = program;
    o.args = args;
    o.env = Unattended_Environment();
    // Applied after the unattended settings, so a caller's entry for the same name replaces the
    // default, and nullopt unsets it.
    for (const auto& [name, value] : env_changes) o.env[name] = value;
    o.stdin_fd = stdin_fd;
    o.user = user;
    o.address_space_bytes = address_space_bytes;
    return o;
}
}  // namespace

std::string Zdemo_Path() { return ZDEMO_BINARY; }

Running_Program::Running_Program(const std::vector<std::string>& args, const Environment_Changes& env, int stdin_fd,
                                 std::optional<std::pair<uid_t, gid_t>> user, const std::string& program,
                                 unsigned long long address_space_bytes)
    : Running_Program(Unattended_Options(args, env, stdin_fd, user, program, address_space_bytes)) {}

Running_Program::Running_Program(const Program_Options& options) {
    // These vectors own the text that argv and envp point into, so they must not change or go away
    // before execve. They are built ahead of the fork so that the child need not allocate memory,
    // which could block on a lock that another thread held at the fork.
    std::vector<std::string> env_strings = Environment_With(options.env);
    std::vector<std::string> all_args = {options.program.empty() ? Zdemo_Path() : options.program};
    all_args.insert(all_args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& a : all_args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Close-on-exec keeps these pipe ends out of any program executed later. A stray copy of a
    // write end would hold back the end of file that Finish waits for. The copies that dup2 makes
    // on 1 and 2 do not carry the flag, so the program keeps those.
    if ((options.stdout_fd < 0 && pipe2(out, O_CLOEXEC) != 0) || (options.stderr_fd < 0 && pipe2(err, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe failed");
    start_ = Clock::now();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        if (options.own_process_group) setpgid(0, 0);
        const int in = options.stdin_fd >= 0 ? options.stdin_fd : open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(options.stdout_fd >= 0 ? options.stdout_fd : out[1], 1);
        dup2(options.stderr_fd >= 0 ? options.stderr_fd : err[1], 2);
        // The child reports a failed set-up through its exit code: 127 for the directory or the
        // execve, 126 for the limit or the user. _exit leaves without running the test program's
        // exit handlers or flushing its copied stdio buffers.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
        if (options.address_space_bytes != 0) {
            const rlimit limit{options.address_space_bytes, options.address_space_bytes};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        const auto& user = options.user;
        // The pair is user, then group. Groups go first and the user last, because after setuid
        // the process would no longer have the right to change its groups.
        if (user && (setgroups(0, nullptr) != 0 || setgid(user->second) != 0 || setuid(user->first) != 0)) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (options.own_process_group) setpgid(pid_, pid_);  // whichever of the two comes first
    // The parent must drop its write ends, or its reads would never see the end of file. For a
    // stream that the caller supplied, both ends are still -1 and nothing is read here.
    if (out[1] >= 0) close(out[1]);
    if (err[1] >= 0) close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
}

Running_Program::~Running_Program() {
    // Finish sets pid_ to -1, so a process number that has been reaped, and may since belong to
    // another process, is not signalled.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
}

// Returns true while a stream is open, even when the timeout passed with no data, so callers must
// check their own deadline. False means that both streams have ended or that poll failed for a
// reason other than an interruption. Entries with a negative descriptor are ignored by poll.
bool Running_Program::Read_Some(int timeout_ms) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    const int n = poll(fds, 2, timeout_ms);
    if (n <= 0) return n == 0 || errno == EINTR;
    char buffer[65536];
    // Takes at most one buffer per call. End of file, or an error other than an interruption,
    // closes the descriptor and sets it to -1 through the reference.
    auto take = [&](int& fd, std::string& into) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            close(fd);
            fd = -1;
        }
    };
    if (out_fd_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) take(out_fd_, result_.out);
    if (err_fd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) take(err_fd_, result_.err);
    return out_fd_ >= 0 || err_fd_ >= 0;
}

bool Running_Program::Wait_For_Output(const std::string& text, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    // Searches everything collected so far, so text read by an earlier call counts at once.
    // Standard error is drained along the way, which keeps a full error pipe from blocking the
    // child.
    while (result_.out.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return false;
        if (!Read_Some(static_cast<int>(left.count()))) return result_.out.find(text) != std::string::npos;
    }
    return true;
}

char Running_Program::Main_Thread_State() const {
    // /proc/PID/task/PID/stat: "pid (comm) S ...", the name in parentheses.
    std::ifstream in("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(in, line);
    // The last parenthesis is the one to look for, since the name may hold some itself: in "12 (a)
    // b) S 1" the state is two characters past the final one. An unreadable file leaves the line
    // empty and gives '?'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return '?';
    return line[close + 2];
}

bool Running_Program::Catches(int sig) const {
    // "SigCgt:" in /proc/PID/status: the caught signals as a hexadecimal
    // mask, bit sig-1 for each.
    // Until the child has become zdemo it holds the test's own handlers.
    std::ifstream self("/proc/self/comm");
    std::string own_name;
    std::getline(self, own_name);
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // A forked child carries the test's name until execve replaces it, and the Name line comes
        // before SigCgt, so the wrong mask is not reached.
        if (line.rfind("Name:", 0) == 0 && line.find(own_name) != std::string::npos) return false;
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        // A mask of 4002 has bits 1 and 14 set, which are signals 2 (SIGINT) and 15 (SIGTERM).
        return (mask >> (sig - 1)) & 1;
    }
    return false;
}

bool Running_Program::Running() const {
    const char state = Main_Thread_State();
    return state != '?' && state != 'Z' && state != 'X';
}

bool Running_Program::Wait_Until_Asleep(std::chrono::milliseconds window, std::chrono::milliseconds not_before,
                                        std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    auto asleep_since = Clock::now();
    while (Clock::now() < until) {
        const char state = Main_Thread_State();
        if (state == '?' || state == 'Z' || state == 'X') return false;  // gone
        const auto now = Clock::now();
        // Any other state restarts the window, a stopped process included. The state is sampled
        // every 10 ms, so a shorter burst of running can fall between two samples.
        if (state != 'S' && state != 'D') asleep_since = now;
        if (now - asleep_since >= window && now - start_ >= not_before) return true;
        std::this_thread::sleep_for(Sample_Step);
    }
    return false;
}

bool Running_Program::Seen_Running(std::chrono::milliseconds window) {
    const auto until = Clock::now() + window;
    while (Clock::now() < until) {
        if (Main_Thread_State() == 'R') return true;
        // A finer step than Sample_Step, as the running spells looked for may be short.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void Running_Program::Send_Signal(int sig) {
    // Taken before the kill, so that the measured time includes the signal's delivery.
    signalled_ = Clock::now();
    kill(pid_, sig);
}

Program_Result Running_Program::Finish(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (out_fd_ >= 0 || err_fd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) break;
        // Slices of at most 100 ms bring the loop back to its deadline check.
        Read_Some(static_cast<int>(std::min<long long>(left.count(), 100)));
    }
    // The outputs have ended (or were handed elsewhere), or the limit has
    // passed: the end is waited for within what is left of the limit.
    int status = 0;
    // The process is polled before the clock is looked at, so one that has already ended is not
    // marked as timed out even when the limit is used up.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() >= until) {
            result_.timed_out = true;
            kill(pid_, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(Sample_Step);
    }
    // After the SIGKILL a blocking wait collects the zombie and its status, so a timed-out run
    // normally reports SIGKILL as its signal.
    if (result_.timed_out) waitpid(pid_, &status, 0);
    pid_ = -1;
    const auto end = Clock::now();
    result_.seconds = std::chrono::duration<double>(end - start_).count();
    // A default time point means that Send_Signal was not called; after_signal_ then stays 0.
    if (signalled_ != Clock::time_point{}) after_signal_ = std::chrono::duration<double>(end - signalled_).count();
    if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
    return result_;
}

Program_Result Run_Zdemo(const Program_Options& options, std::chrono::milliseconds limit) {
    Running_Program program(options);
    return program.Finish(limit);
}

std::string Output_Of(const std::vector<std::string>& command, const Environment_Changes& env,
                      std::chrono::milliseconds limit) {
    // front() needs at least one element, so an empty command gives empty output without starting
    // anything.
    if (command.empty()) return {};
    Program_Options o;
    o.program = command.front();
    o.args.assign(command.begin() + 1, command.end());
    o.env = env;
    return Run_Zdemo(o, limit).out;
}

Program_Options Unattended(std::vector<std::string> args) {
    // The program is left empty, which the constructor takes as Zdemo_Path().
    Program_Options o;
    o.args = std::move(args);
    o.env = Unattended_Environment();
    return o;
}

}  // namespace zdemo::testing
