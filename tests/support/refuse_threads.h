// A test program linked with this has no new thread while a Refuse_Threads
// lives: pthread_create, which std::thread starts every thread with, is ours
// in such a program and answers EAGAIN, so std::thread throws what it throws
// when the system has no thread to give. The code under test is unchanged.
#pragma once

namespace zdemo::testing {

class Refuse_Threads {
public:
    Refuse_Threads();
    ~Refuse_Threads();
    Refuse_Threads(const Refuse_Threads&) = delete;
    Refuse_Threads& operator=(const Refuse_Threads&) = delete;
};

}  // namespace zdemo::testing
