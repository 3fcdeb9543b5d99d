// A virtual X server (Xvfb) on a free display, for the life of the object,
// for the tests of the real window.
#pragma once

#include <sys/types.h>

#include <string>

namespace zdemo::testing {

// The first executable of that name on PATH; empty when there is none.
std::string Find_On_Path(const std::string& name);

class Xvfb {
public:
    // `screen`: the screen's width x height x depth, as Xvfb's -screen takes it.
    explicit Xvfb(const std::string& screen);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    // ":N", or empty when the server did not start.
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace zdemo::testing
