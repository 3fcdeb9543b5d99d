#include "host/run/terminal.h"

#include "host/run/write_all.h"

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <string>

namespace zdemo {

namespace {

termios saved_mode{};
termios raw_mode{};
int saved_fd = -1;
std::atomic<bool> raw{false};
// Stopped (SIGTSTP) in raw mode: the mode comes back when the show goes on.
std::atomic<bool> resume_raw{false};

// Where the cursor stands. The notes may come from a thread of the sound's
// own; at worst two lines glue, nothing is lost.
std::atomic<int> console_fd{-1};         // where the console's bytes went last
std::atomic<bool> console_open{false};   // and their last was not a line end
std::atomic<bool> status_shown{false};   // a status line stands on standard error

bool Same_Terminal(int a, int b) {
    if (a < 0 || b < 0 || !isatty(a) || !isatty(b)) return false;
    struct stat sa {};
    struct stat sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// The status line off, should it stand.
void Take_Off_Status() {
    if (status_shown.exchange(false)) Write_All(STDERR_FILENO, "\r\033[K");
}

// Below the console's open line, when standard error shows it too.
void Leave_Console_Line() {
    if (console_open.load() && Same_Terminal(console_fd.load(), STDERR_FILENO) && console_open.exchange(false))
        Write_All(STDERR_FILENO, "\n");
}

void Restore_At_Exit() { Terminal_Restore(); }

// A crash, or a fault signal sent from outside, gives the terminal back,
// then the process dies the signal's usual way: the handler is reset on
// entry and the signal raised again at once (a real fault would repeat,
// one sent with kill would not).
void On_Crash(int sig) {
    Terminal_Restore();
    signal(sig, SIG_DFL);
    raise(sig);
}

void On_Stop(int sig);

void Install_Stop_Handler() {
    struct sigaction action {};
    action.sa_handler = On_Stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
}

// Stopped from outside (kill -TSTP; Ctrl+Z itself is a key in raw mode):
// the terminal is the user's while the show stands still, then the stop
// takes its usual course.
void On_Stop(int sig) {
    const int saved_errno = errno;
    if (raw.load()) {
        Terminal_Restore();
        resume_raw.store(true);
    }
    signal(sig, SIG_DFL);
    raise(sig);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);  // the process stops here
    Install_Stop_Handler();                   // and goes on, SIGCONT handled
    errno = saved_errno;
}

// Going on after a stop: raw mode again, once the show has the terminal
// (in the foreground of its job control, or where there is none). After a
// stop that could not be caught (SIGSTOP) the shell may have set the
// terminal its own way meanwhile: raw mode is set again then too.
void On_Continue(int) {
    const int saved_errno = errno;
    const pid_t foreground = tcgetpgrp(saved_fd);
    if ((resume_raw.load() || raw.load()) && (foreground < 0 || foreground == getpgrp()) &&
        tcsetattr(saved_fd, TCSANOW, &raw_mode) == 0) {
        resume_raw.store(false);
        raw.store(true);
    }
    errno = saved_errno;
}

void Install_Crash_Handlers() {
    struct sigaction action {};
    action.sa_handler = On_Crash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &action, nullptr);
    Install_Stop_Handler();
    struct sigaction resume {};
    resume.sa_handler = On_Continue;
    sigemptyset(&resume.sa_mask);
    resume.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &resume, nullptr);
}

}  // namespace

bool Terminal_Enter_Raw(int fd) {
    if (raw.load()) return true;
    if (!isatty(fd)) return false;
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) return false;
    saved_mode = mode;
    saved_fd = fd;
    // Keys arrive one by one, unechoed, untranslated; Ctrl+C is a key like
    // any other (it ends the show as a key does). Output keeps its post-
    // processing so that other programs' lines still look right.
    mode.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
    mode.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
    mode.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB));
    mode.c_cflag |= CS8;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    raw_mode = mode;
    static bool handlers_installed = false;
    if (!handlers_installed) {
        handlers_installed = true;
        std::atexit(Restore_At_Exit);
        Install_Crash_Handlers();
    }
    if (tcsetattr(fd, TCSAFLUSH, &mode) != 0) return false;
    raw.store(true);
    return true;
}

void Terminal_End_Line(int fd) {
    if (fd < 0 || fd != console_fd.load() || !isatty(fd) || !console_open.exchange(false)) return;
    Write_All(fd, "\r\n");
}

void Write_Console(int fd, std::string_view bytes) {
    if (fd < 0 || bytes.empty()) return;
    console_fd.store(fd);
    if (Same_Terminal(fd, STDERR_FILENO)) Take_Off_Status();
    console_open.store(bytes.back() != '\n');
    if (bytes.find('\0') == std::string_view::npos || !isatty(fd)) {
        Write_All(fd, bytes);
        return;
    }
    // The DOS screen showed a NUL as a blank cell; a terminal shows nothing.
    char shown[512];
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), sizeof shown);
        std::replace_copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), shown, '\0', ' ');
        if (!Write_All(fd, std::string_view(shown, n))) return;
        bytes.remove_prefix(n);
    }
}

bool Shares_Terminal_With_Stderr(int fd) { return Same_Terminal(fd, STDERR_FILENO); }

void Write_Note(std::string_view line) {
    Take_Off_Status();
    Leave_Console_Line();
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    // One write, so that a note from another thread does not cut into it.
    std::string whole;
    try {
        whole.reserve(line.size() + 1);
        whole.append(line);
        whole.push_back('\n');
    } catch (const std::exception&) {
        Write_All(STDERR_FILENO, line);
        Write_All(STDERR_FILENO, "\n");
        return;
    }
    Write_All(STDERR_FILENO, whole);
}

void Write_Status(std::string_view text) {
    Leave_Console_Line();
    Write_All(STDERR_FILENO, "\r\033[K");
    Write_All(STDERR_FILENO, text);
    status_shown.store(true);
}

void End_Status() {
    if (status_shown.exchange(false)) Write_All(STDERR_FILENO, "\n");
}

void Terminal_Restore() {
    resume_raw.store(false);
    if (!raw.exchange(false)) return;
    tcsetattr(saved_fd, TCSAFLUSH, &saved_mode);
}

}  // namespace zdemo
