/*
 * Starts a program as a child process with an environment, standard input, user and memory limit
 * chosen by the test, and gathers its two output streams through pipes. Output is taken in only
 * inside Read_Some, which Read_Until and Finish call in a loop; between those calls a child that
 * fills a pipe sleeps in its write. The waits on the child's state sample /proc and leave the
 * pipes alone. Finish reaps the child and clears pid_, so signals and state checks must come
 * before it.
 */
#include "program.h"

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

#include "program_runner.h"  // Zdemo_Path

extern char** environ;

namespace zdemo::testing {

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto Sample_Step = std::chrono::milliseconds(10);
}  // namespace

Zdemo_Process::Zdemo_Process(const std::vector<std::string>& args,
                             const std::map<std::string, std::optional<std::string>>& env_changes, int stdin_fd,
                             std::optional<std::pair<uid_t, gid_t>> user, const std::string& program,
                             unsigned long long address_space_bytes) {
    // A nullopt removes the variable from the child's environment instead of setting it empty; the
    // caller's changes override these entries.
    std::map<std::string, std::optional<std::string>> env = {
        {"SDL_AUDIODRIVER", "dummy"}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
        {"ULTRASND", std::nullopt},   {"BLASTER", std::nullopt}};
    for (const auto& [name, value] : env_changes) env[name] = value;
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (env.count(entry.substr(0, entry.find('='))) == 0) env_strings.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (value) env_strings.push_back(name + "=" + *value);
    std::vector<std::string> all_args = {program.empty() ? Zdemo_Path() : program};
    all_args.insert(all_args.end(), args.begin(), args.end());
    // These arrays point into all_args and env_strings, which must not change before execve.
    // Building them before the fork leaves the child nothing to allocate, which matters if another
    // thread held the heap's lock at that moment.
    std::vector<char*> argv;
    for (auto& a : all_args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    start_ = Clock::now();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int in = stdin_fd >= 0 ? stdin_fd : open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Set in the child, so the test keeps its own limit; the loading of the program already
        // counts against it.
        if (address_space_bytes != 0) {
            const rlimit limit{address_space_bytes, address_space_bytes};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        // The user goes last: once setuid has given up root, the groups could no longer be
        // changed.
        if (user && (setgroups(0, nullptr) != 0 || setgid(user->second) != 0 || setuid(user->first) != 0)) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied
        // from the test.
        _exit(127);
    }
    // While the parent held a write end, its reads would never see the end of the output.
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
}

Zdemo_Process::~Zdemo_Process() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
}

// True means that a pipe is still open, not that something was read: a timeout and an interrupted
// poll also give true.
bool Zdemo_Process::Read_Some(int timeout_ms) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    const int n = poll(fds, 2, timeout_ms);
    if (n <= 0) return n == 0 || errno == EINTR;
    char buffer[65536];
    auto take = [&](int& fd, std::string& into) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            close(fd);
            fd = -1;
        }
    };
    // A hang-up may come without POLLIN; the read then returns 0, and take closes the descriptor
    // and sets it to -1, which poll ignores.
    if (out_fd_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) take(out_fd_, result_.out);
    if (err_fd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) take(err_fd_, result_.err);
    return out_fd_ >= 0 || err_fd_ >= 0;
}

bool Zdemo_Process::Read_Until(const std::string& text, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (result_.out.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return false;
        // With both pipes closed no more can come, so the last search decides.
        if (!Read_Some(static_cast<int>(left.count()))) return result_.out.find(text) != std::string::npos;
    }
    return true;
}

char Zdemo_Process::Main_Thread_State() const {
    // /proc/PID/task/PID/stat: "pid (comm) S ...", the name in parentheses.
    std::ifstream in("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(in, line);
    // The name may itself hold a parenthesis, so the last one counts: in "12 (a) b) S" it is at 8
    // and the state at 10.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return '?';
    return line[close + 2];
}

bool Zdemo_Process::Catches(int sig) const {
    // "SigCgt:" in /proc/PID/status: the caught signals as a hexadecimal
    // mask, bit sig-1 for each.
    // Until the child has become zdemo it holds the test's own handlers.
    std::ifstream self("/proc/self/comm");
    std::string own_name;
    std::getline(self, own_name);
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Name:", 0) == 0 && line.find(own_name) != std::string::npos) return false;
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        // Signal 15, for example, is bit 14, mask 0x4000.
        return (mask >> (sig - 1)) & 1;
    }
    return false;
}

bool Zdemo_Process::Running() const {
    const char state = Main_Thread_State();
    return state != '?' && state != 'Z' && state != 'X';
}

bool Zdemo_Process::Wait_Until_Asleep(std::chrono::milliseconds window, std::chrono::milliseconds not_before,
                                      std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    auto asleep_since = Clock::now();
    while (Clock::now() < until) {
        const char state = Main_Thread_State();
        if (state == '?' || state == 'Z' || state == 'X') return false;  // gone
        const auto now = Clock::now();
        // Any sample that is not a sleep restarts the window; a wake-up between two samples goes
        // unseen.
        if (state != 'S' && state != 'D') asleep_since = now;
        // not_before counts from the start of the process, not from this call.
        if (now - asleep_since >= window && now - start_ >= not_before) return true;
        std::this_thread::sleep_for(Sample_Step);
    }
    return false;
}

bool Zdemo_Process::Seen_Running(std::chrono::milliseconds window) {
    const auto until = Clock::now() + window;
    while (Clock::now() < until) {
        if (Main_Thread_State() == 'R') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void Zdemo_Process::Signal(int sig) {
    signalled_ = Clock::now();
    kill(pid_, sig);
}

Run_Result Zdemo_Process::Finish(std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    // Both pipes are drained before waitpid, since a child blocked on a full pipe would never
    // exit.
    while (out_fd_ >= 0 || err_fd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) {
            result_.timed_out = true;
            kill(pid_, SIGKILL);
            break;
        }
        Read_Some(static_cast<int>(std::min<long long>(left.count(), 100)));
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    // Keeps the destructor from killing a process that has since been given the same number.
    pid_ = -1;
    if (signalled_ != Clock::time_point{}) after_signal_ = std::chrono::duration<double>(Clock::now() - signalled_).count();
    if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
    return result_;
}

}  // namespace zdemo::testing
