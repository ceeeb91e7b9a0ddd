#pragma once

#include <sys/resource.h>

// The processor time the benchmark's process has taken so far.
namespace glimra::bench {

// User and system time of the whole process, every thread, seconds.
inline double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace glimra::bench
