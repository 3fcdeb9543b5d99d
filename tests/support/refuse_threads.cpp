#include "support/refuse_threads.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <thread>

namespace zdemo::testing {
namespace {
std::atomic<bool> refusing{false};
std::atomic<int> allowed_threads{0};
std::atomic<int> asked_threads{0};
std::atomic<long long> late_by_ms{0};

// A late thread's own start: the wait, then the routine it was asked for.
struct Late_Start {
    void* (*start)(void*);
    void* arg;
    long long ms;
};

void* Start_Late(void* p) {
    const Late_Start late = *static_cast<Late_Start*>(p);
    delete static_cast<Late_Start*>(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(late.ms));
    return late.start(late.arg);
}
}  // namespace

Refuse_Threads::Refuse_Threads(int allowed) {
    allowed_threads = allowed;
    asked_threads = 0;
    refusing = true;
}
Refuse_Threads::~Refuse_Threads() { refusing = false; }
int Refuse_Threads::Asked() const { return asked_threads.load(); }

Late_Threads::Late_Threads(std::chrono::milliseconds delay) { late_by_ms = delay.count(); }
Late_Threads::~Late_Threads() { late_by_ms = 0; }

}  // namespace zdemo::testing

// Found before the C library's (and before the sanitizer's, which this one
// hands every thread it does not refuse to).
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    namespace t = zdemo::testing;
    if (t::refusing && t::asked_threads++ >= t::allowed_threads) return EAGAIN;
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (!next) return EAGAIN;
    const long long ms = t::late_by_ms;
    if (ms <= 0) return next(thread, attr, start, arg);
    auto* late = new (std::nothrow) t::Late_Start{start, arg, ms};
    if (!late) return EAGAIN;
    const int started = next(thread, attr, t::Start_Late, late);
    if (started != 0) delete late;
    return started;
}
