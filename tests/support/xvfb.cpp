/*
 * Starts Xvfb as a child process and learns its display number through a pipe. The constructor
 * blocks until the number has arrived, the pipe closes or ten seconds pass without a byte; the
 * destructor stops the child and reaps it.
 */
#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace zdemo::testing {

std::string Find_On_Path(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = dir + "/" + name;
        // An empty entry is skipped: "/a::/b" tries just /a and /b.
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

Xvfb::Xvfb(const std::string& screen) {
    const std::string xvfb = Find_On_Path("Xvfb");
    if (xvfb.empty()) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", screen.c_str(),
              static_cast<char*>(nullptr));
        // Reached only when execl fails; the pipe then closes and the parent's read ends without a
        // number.
        _exit(127);
    }
    // While the parent held a write end too, read would never see the end of the pipe if the
    // server died.
    close(fds[1]);
    // Xvfb writes its display number once it takes clients. (-noreset: a
    // server resets when its last client goes, and refuses new ones
    // meanwhile; the tests connect one after another.)
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (pid_ > 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() {
    // After a failed fork pid_ is -1, and kill would signal every process it may.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace zdemo::testing
