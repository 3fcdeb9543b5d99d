// A test program linked with this starts its threads through a
// pthread_create of its own, which std::thread starts every thread with:
// while a Refuse_Threads lives, the threads asked for beyond the first
// `allowed` are refused (EAGAIN), so std::thread throws what it throws when
// the system has no thread to give; while a Late_Threads lives, every thread
// started waits a while before it runs, as on a machine whose cores are
// busy. The code under test is unchanged.
#pragma once

#include <chrono>

namespace zdemo::testing {

class Refuse_Threads {
public:
    explicit Refuse_Threads(int allowed = 0);
    ~Refuse_Threads();
    Refuse_Threads(const Refuse_Threads&) = delete;
    Refuse_Threads& operator=(const Refuse_Threads&) = delete;

    // The threads asked for since this began, those refused among them.
    int Asked() const;
};

class Late_Threads {
public:
    explicit Late_Threads(std::chrono::milliseconds delay);
    ~Late_Threads();
    Late_Threads(const Late_Threads&) = delete;
    Late_Threads& operator=(const Late_Threads&) = delete;
};

}  // namespace zdemo::testing
