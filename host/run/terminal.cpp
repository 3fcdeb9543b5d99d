#include "host/run/terminal.h"

#include "host/run/write_all.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace zdemo {

namespace {

termios saved_mode{};
int saved_fd = -1;
std::atomic<bool> raw{false};

void Restore_At_Exit() { Terminal_Restore(); }

// A crash still gives the terminal back before the process dies the
// signal's usual way (the handler is reset on entry, so the fault repeats
// and ends the process, or the signal is raised again).
void On_Crash(int sig) {
    Terminal_Restore();
    if (sig == SIGABRT) raise(sig);
}

void Install_Crash_Handlers() {
    struct sigaction action {};
    action.sa_handler = On_Crash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &action, nullptr);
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
    if (!isatty(fd)) return;
    Write_All(fd, "\r\n");
}

void Terminal_Restore() {
    if (!raw.exchange(false)) return;
    tcsetattr(saved_fd, TCSAFLUSH, &saved_mode);
}

}  // namespace zdemo
