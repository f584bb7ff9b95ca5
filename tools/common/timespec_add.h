#pragma once
// Moving a clock_gettime/clock_nanosleep time on, for the tools and the
// test bed's programs that sleep to absolute deadlines. No toolkit here.

#include <ctime>

// `t` plus `ns` nanoseconds (any amount, from 0 up).
inline void AddNs(timespec& t, long long ns)
{
    t.tv_sec += time_t(ns / 1000000000LL);
    t.tv_nsec += long(ns % 1000000000LL);
    while (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
}
