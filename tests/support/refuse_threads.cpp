#include "support/refuse_threads.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace zdemo::testing {
namespace {
std::atomic<bool> refusing{false};
}

Refuse_Threads::Refuse_Threads() { refusing = true; }
Refuse_Threads::~Refuse_Threads() { refusing = false; }

}  // namespace zdemo::testing

// Found before the C library's (and before the sanitizer's, which this one
// hands every thread it does not refuse to).
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    if (zdemo::testing::refusing) return EAGAIN;
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (!next) return EAGAIN;
    return next(thread, attr, start, arg);
}
