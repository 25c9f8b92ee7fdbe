// Shared by the benchmarks: the fastest of a few passes of a floor, and the
// process's own memory figures.
#pragma once

#include <benchmark/benchmark.h>

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// The same with `prepare` run before each round, outside the timing: what
// one round leaves behind (a file whose blocks the next would free, say)
// is no part of the next round's time.
template <class Pass, class Prepare>
double fastestSeconds(Pass pass, Prepare prepare, int rounds)
{
    double best = 1e9;
    for (int k = 0; k < rounds; ++k) {
        prepare();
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

// The sum of every byte of [data, data + size), 32 bytes a step on AVX2 and
// 16 otherwise: the fastest honest pass over bytes, the floor of work that
// must at least read each of them once.
__attribute__((target("avx2"))) inline std::uint64_t byteSumAvx2(const unsigned char* data, std::size_t size)
{
    __m256i total = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        total = _mm256_add_epi64(total, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
    }
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), total);
    std::uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
    for (; i < size; ++i)
        sum += data[i];
    return sum;
}

inline std::uint64_t byteSumSse2(const unsigned char* data, std::size_t size)
{
    __m128i total = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        total = _mm_add_epi64(total, _mm_sad_epu8(bytes, _mm_setzero_si128()));
    }
    std::uint64_t lanes[2];
    std::memcpy(lanes, &total, sizeof lanes);
    std::uint64_t sum = lanes[0] + lanes[1];
    for (; i < size; ++i)
        sum += data[i];
    return sum;
}

inline std::uint64_t vectorByteSum(const void* data, std::size_t size)
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const auto* bytes = static_cast<const unsigned char*>(data);
    return avx2 ? byteSumAvx2(bytes, size) : byteSumSse2(bytes, size);
}

// Whether a benchmark of this program went past its limit.
inline bool& limitPassed()
{
    static bool passed = false;
    return passed;
}

// Shows the ratio to the floor and its limit beside the figures, and marks
// the program failed when the ratio passes the limit.
inline void reportRatio(benchmark::State& state, const char* what, double ratio, double limit)
{
    state.counters["ratio"] = ratio;
    state.counters["limit"] = limit;
    if (ratio > limit) {
        limitPassed() = true;
        std::fprintf(stderr, "%s: ratio %.2f to the floor is past its limit %.2f\n", what, ratio, limit);
    }
}

} // namespace km::bench

// BENCHMARK_MAIN, exiting non-zero when a ratio passed its limit.
#define KM_BENCHMARK_MAIN()                                                                                  \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        ::benchmark::Initialize(&argc, argv);                                                                \
        if (::benchmark::ReportUnrecognizedArguments(argc, argv))                                            \
            return 1;                                                                                        \
        ::benchmark::RunSpecifiedBenchmarks();                                                               \
        ::benchmark::Shutdown();                                                                             \
        return ::km::bench::limitPassed() ? 1 : 0;                                                           \
    }                                                                                                        \
    static_assert(true, "")
