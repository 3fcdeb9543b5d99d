/*
 * Opens a pseudo-terminal pair and reads what arrives at its master end. A failed constructor
 * throws nothing: a descriptor of -1 marks an end that is not open, and the other methods check
 * for it. Closing sets -1 again, so an end can be closed early and the destructor then passes over
 * it.
 */
#include "support/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace zdemo::testing {

Pseudo_Terminal::Pseudo_Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return;
    // The slave end can be opened only after it has been granted and unlocked.
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
        Close_Master();
        return;
    }
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

Pseudo_Terminal::~Pseudo_Terminal() {
    Close_Slave();
    Close_Master();
}

bool Pseudo_Terminal::Mode(termios* mode) const { return slave_ >= 0 && tcgetattr(slave_, mode) == 0; }

bool Pseudo_Terminal::Raw_Output() {
    termios mode{};
    if (!Mode(&mode)) return false;
    // Only the output processing bit is cleared; the rest of the mode stays as read.
    mode.c_oflag &= static_cast<tcflag_t>(~OPOST);
    return tcsetattr(slave_, TCSANOW, &mode) == 0;
}

void Pseudo_Terminal::Close_Master() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}

void Pseudo_Terminal::Close_Slave() {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
}

std::string Pseudo_Terminal::Read_Until_Quiet() {
    // What the program wrote last may reach the master end a moment after
    // the write returned, even after the program has ended.
    constexpr int Quiet_ms = 200;
    std::string seen;
    char buffer[4096];
    pollfd p{master_, POLLIN, 0};
    // The quiet time starts anew after each read, so it bounds the gap between pieces, not the
    // whole wait. A hang-up with nothing left to read lacks POLLIN and ends the loop too.
    while (master_ >= 0 && poll(&p, 1, Quiet_ms) > 0 && (p.revents & POLLIN)) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen;
}

std::string Pseudo_Terminal::Read_Until_Hung_Up() {
    std::string seen;
    char buffer[4096];
    while (master_ >= 0) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
            seen.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO: the program has closed the terminal's last end
        }
    }
    return seen;
}

}  // namespace zdemo::testing
