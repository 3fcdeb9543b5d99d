/*
 * Runs a program as a child process and collects its output, exit code or signal, and running
 * time. The constructor starts the child with its stdout and stderr on pipes; Read_Some moves what
 * arrives into the result, and both waiting calls are loops around it. Finish reaps the child, and
 * the destructor kills one that was never finished. The functions at the end prepare options for
 * unattended runs and a show directory shared by the whole test process.
 */
#include "program_runner.h"

#include "mini_show.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace zdemo::testing {

std::string Zdemo_Path() { return ZDEMO_BINARY; }

Running_Program::Running_Program(const Program_Options& options) {
    int out[2];
    int err[2];
    // Close-on-exec keeps the pipe ends out of the new program. The copies dup2 makes on 1 and 2
    // do not carry the flag, so those stay open.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> env_strings;
    std::map<std::string, std::optional<std::string>> env = options.env;
    // Inherited variables named in the options are left out here. Those with a value are added
    // back below, and those holding nullopt stay unset.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (env.count(name) == 0) env_strings.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (value) env_strings.push_back(name + "=" + *value);
    std::vector<std::string> args = {options.program.empty() ? Zdemo_Path() : options.program};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    // These pointers look into the strings of args, which must not change or move before execve.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    start_ = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int in = options.stdin_fd >= 0 ? options.stdin_fd : open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // _exit leaves without running the exit handlers or flushing the stdio buffers copied from
        // the parent. A failed chdir or execve thus shows up as exit code 127.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // While the parent held a write end, its reads would never see end of file.
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
}

Running_Program::~Running_Program() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
}

// Waits for output once and takes at most 4096 bytes from each pipe. True means a pipe is still
// open, so a timeout also gives true; false means both are closed or poll failed.
bool Running_Program::Read_Some(int timeout_ms) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    const int n = poll(fds, 2, timeout_ms);
    if (n <= 0) return n == 0 || errno == EINTR;
    char buffer[4096];
    auto take = [&](int& fd, std::string& into) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            close(fd);
            // Poll skips negative descriptors, so a finished pipe no longer wakes it.
            fd = -1;
        }
    };
    if (out_fd_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) take(out_fd_, result_.out);
    if (err_fd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) take(err_fd_, result_.err);
    return out_fd_ >= 0 || err_fd_ >= 0;
}

bool Running_Program::Wait_For_Output(const std::string& text, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // Searches everything collected since the start, so text that arrived during an earlier call
    // is found at once.
    while (result_.out.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (!Read_Some(static_cast<int>(left.count()))) return result_.out.find(text) != std::string::npos;
    }
    return true;
}

void Running_Program::Send_Signal(int sig) { kill(pid_, sig); }

Program_Result Running_Program::Finish(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // Ends when both pipes are closed or the limit passes, reading all the while so that the child
    // cannot block on a full pipe.
    while (out_fd_ >= 0 || err_fd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result_.timed_out = true;
            kill(pid_, SIGKILL);
            break;
        }
        Read_Some(static_cast<int>(std::min<long long>(left.count(), 100)));
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    // The system may reuse a reaped pid, so the destructor must not signal it.
    pid_ = -1;
    result_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
    return result_;
}

Program_Result Run_Zdemo(const Program_Options& options, std::chrono::milliseconds limit) {
    Running_Program program(options);
    return program.Finish(limit);
}

Program_Options Unattended(std::vector<std::string> args) {
    Program_Options o;
    o.args = std::move(args);
    o.env["SDL_AUDIODRIVER"] = "dummy";
    o.env["DISPLAY"] = std::nullopt;
    o.env["WAYLAND_DISPLAY"] = std::nullopt;
    return o;
}

const std::string& Mini_Show_Dir() {
    struct Dir {
        std::string path;
        Dir() {
            std::string tmpl = (std::filesystem::temp_directory_path() / "zdemo-show-XXXXXX").string();
            // mkdtemp replaces the X's in place, so tmpl holds the real path afterwards.
            if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
            path = tmpl;
            Write_Mini_Show(path);
        }
        ~Dir() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    // Built on the first call and removed at normal process exit; later calls return the same
    // directory, so what one test changes there the next one sees.
    static const Dir dir;
    return dir.path;
}

Program_Options Waiting_For_A_Key(std::vector<std::string> args) {
    args.insert(args.end(), {"--memory", "20000"});
    Program_Options o = Unattended(std::move(args));
    o.cwd = Mini_Show_Dir();
    return o;
}

}  // namespace zdemo::testing
