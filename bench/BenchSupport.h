// Shared by the benchmarks: the fastest of a few passes of a floor, and the
// process's own memory figures.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

namespace km::bench {

// The fastest of `rounds` runs of `pass`, in seconds.
template <class Pass>
double fastestSeconds(Pass pass, int rounds = 5)
{
    double best = 1e9;
    for (int k = 0; k < rounds; ++k) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(pass());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// A line of /proc/self/status ("VmHWM:", "VmRSS:") in kilobytes, 0 when it
// cannot be read.
inline double residentKilobytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(key.size()));
    return 0;
}

} // namespace km::bench
