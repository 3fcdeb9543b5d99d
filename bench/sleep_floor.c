/* The floor of a paced real-time program on this machine: a process that
 * does nothing but sleep until each of 60 deadlines a second (absolute, on
 * the monotonic clock, as the real-time hosts do), for the seconds given.
 * bench/hosts builds it and measures its CPU time beside zdemo's. */
#define _POSIX_C_SOURCE 200809L
#include <stdlib.h>
#include <time.h>

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? atof(argv[1]) : 10.0;
    const long long period_ns = 1000000000LL / 60;
    const long long wakes = (long long)(seconds * 60);
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    long long base = (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
    for (long long i = 1; i <= wakes; ++i) {
        const long long ns = base + i * period_ns;
        t.tv_sec = (time_t)(ns / 1000000000LL);
        t.tv_nsec = (long)(ns % 1000000000LL);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL);
    }
    return 0;
}
