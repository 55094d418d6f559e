// Delay time kernels: every path this CPU runs, bit for bit against the
// formula as it reads, over edge tempos in every vector lane, the tempos
// whose result lies next to a float rounding boundary, random bit patterns,
// every short length and offset, in place and against inaccessible pages.
//
// The exhaustive proof (every one of the 2^32 bit patterns, every note
// factor, dotted and not, every path) is DISABLED_EveryBitPattern; run it
// with --gtest_also_run_disabled_tests --gtest_filter='*EveryBitPattern*'.
#include "beatdelay/tempo/delay_time_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "beatdelay/tempo/cpu_features.h"
#include "guarded_buffer.h"

namespace {

const float kFactors[] = {4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f, 0.0625f};

// The formula as the module's documentation reads, written out once more
// here so that the kernels are held against an independent copy.
float reference(float bpm, float factor, bool dotted) {
    if (!(bpm > 0.0f)) return 0.0f;
    const auto t = static_cast<float>(60.0 / static_cast<double>(bpm) * static_cast<double>(factor) / 100.0);
    if (!dotted || std::isinf(t)) return t;
    return static_cast<float>(static_cast<double>(t) - static_cast<double>(t) / 2.0);
}

// The reference over a block; returns the value kept for the last positive
// tempo (or `last`).
float referenceBlock(const float* bpm, float* out, std::size_t count, float factor, bool dotted, float last) {
    for (std::size_t i = 0; i < count; ++i) {
        const float b = bpm[i];
        out[i] = reference(b, factor, dotted);
        if (b > 0.0f) last = out[i];
    }
    return last;
}

uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

std::string describe(DelayTimePath path, float factor, bool dotted) {
    return std::string(delayTimePathName(path)) + " factor " + std::to_string(factor) + (dotted ? " dotted" : "");
}

// Runs every path, factor and dotted choice over `tempos` and compares each
// output sample and the kept value with the reference; returns the number
// of mismatches (the first few are reported).
std::size_t compareAll(const std::vector<float>& tempos) {
    std::size_t mismatches = 0;
    std::vector<float> expected(tempos.size());
    std::vector<float> got(tempos.size());
    for (DelayTimePath path : availableDelayTimePaths()) {
        const DelayTimeKernel kernel = delayTimeKernel(path);
        for (float factor : kFactors) {
            for (bool dotted : {false, true}) {
                const float keptExpected =
                    referenceBlock(tempos.data(), expected.data(), tempos.size(), factor, dotted, -1.0f);
                std::fill(got.begin(), got.end(), -2.0f);
                const float kept =
                    kernel(tempos.data(), got.data(), static_cast<int32_t>(tempos.size()), factor, dotted, -1.0f);
                if (bits(kept) != bits(keptExpected)) {
                    ADD_FAILURE() << describe(path, factor, dotted) << ": kept " << kept << ", expected "
                                  << keptExpected;
                    ++mismatches;
                }
                for (std::size_t i = 0; i < tempos.size(); ++i) {
                    if (bits(got[i]) == bits(expected[i])) continue;
                    if (++mismatches <= 5)
                        ADD_FAILURE() << describe(path, factor, dotted) << ": tempo " << std::hexfloat << tempos[i]
                                      << " at " << std::dec << i << " gave " << std::hexfloat << got[i] << ", expected "
                                      << expected[i];
                }
            }
        }
    }
    return mismatches;
}

// Each of `values` at every position of an 8-sample chunk and in the tail:
// the list is cycled with an odd period, so a value lands in every lane.
std::vector<float> inEveryLane(std::vector<float> values, float filler = 120.0f) {
    if (values.size() % 2 == 0) values.push_back(filler);
    std::vector<float> tempos;
    for (std::size_t i = 0; i < values.size() * 8 + 5; ++i) tempos.push_back(values[i % values.size()]);
    return tempos;
}

// The double the formula rounds to float, and whether it lies within
// `window` double ulps of a point halfway between two floats.
bool nearFloatBoundary(float bpm, uint32_t window) {
    const double t = 60.0 / static_cast<double>(bpm) / 100.0;
    const auto dropped = static_cast<uint32_t>(std::bit_cast<uint64_t>(t) & 0x1FFFFFFFu);
    const uint32_t halfway = 0x10000000u;
    return (dropped > halfway ? dropped - halfway : halfway - dropped) < window;
}

}  // namespace

TEST(DelayTimeKernels, PathsThisCpuRuns) {
    const auto paths = availableDelayTimePaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), DelayTimePath::Literal);
    EXPECT_EQ(fastestDelayTimePath(), paths.back());
    const bool hasAvx2 = std::find(paths.begin(), paths.end(), DelayTimePath::Avx2) != paths.end();
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_NE(std::find(paths.begin(), paths.end(), DelayTimePath::Sse2), paths.end()) << "SSE2 is the baseline";
    EXPECT_EQ(hasAvx2, CpuFeatures::current().avx2);
#endif
    EXPECT_EQ(delayTimeKernel(DelayTimePath::Avx2) != nullptr, hasAvx2);
    EXPECT_EQ(delayTimeKernel(static_cast<DelayTimePath>(99)), nullptr);
    std::string names;
    for (DelayTimePath path : paths) names += std::string(names.empty() ? "" : " ") + delayTimePathName(path);
    std::cout << "delay time paths tested here: " << names << "\n";
    RecordProperty("delay_time_paths", names);
}

// The hidden hook `modhost bench --isa` calls: the baseline alone, or the
// detected set again; refused (and the choice left alone) for a set this
// processor cannot run or a number that names none.
TEST(DelayTimeKernels, TheMeasuringHookTakesTheBaselineOrTheDetectedSet) {
    const DelayTimePath fastest = fastestDelayTimePath();
    const bool avx2 = CpuFeatures::detect().avx2;
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(pinworksForceInstructionSet(0), 0);
    EXPECT_FALSE(CpuFeatures::current().avx2);
    EXPECT_EQ(fastestDelayTimePath(), DelayTimePath::Sse2);
    for (int none : {-2, 2}) {
        EXPECT_EQ(pinworksForceInstructionSet(none), -1) << none;
        EXPECT_EQ(fastestDelayTimePath(), DelayTimePath::Sse2) << "left as it was";
    }
    EXPECT_EQ(pinworksForceInstructionSet(1), avx2 ? 1 : -1);
    EXPECT_EQ(fastestDelayTimePath(), avx2 ? DelayTimePath::Avx2 : DelayTimePath::Sse2);
#endif
    EXPECT_EQ(pinworksForceInstructionSet(-1), avx2 ? 1 : 0);
    EXPECT_EQ(CpuFeatures::current().avx2, avx2);
    EXPECT_EQ(fastestDelayTimePath(), fastest);
}

TEST(DelayTimeKernels, EdgeTemposInEveryLane) {
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    std::vector<float> edges = {0.0f, -0.0f, -1.0f, -inf, inf, std::numeric_limits<float>::quiet_NaN(),
                                -std::numeric_limits<float>::quiet_NaN(),
                                std::bit_cast<float>(0x7f800001u),  // signalling NaN
                                std::bit_cast<float>(0xffc12345u), tiny, -tiny,
                                std::bit_cast<float>(0x00400000u),  // largest subnormals...
                                std::bit_cast<float>(0x007fffffu), std::numeric_limits<float>::min(),
                                std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                                // ...the ends of the vector formula's range...
                                0x1p-100f, std::nextafter(0x1p-100f, 0.0f), std::nextafter(0x1p-100f, 1.0f), 0x1p100f,
                                std::nextafter(0x1p100f, 0.0f), std::nextafter(0x1p100f, inf),
                                // ...where t overflows float, and where it is subnormal...
                                1e-38f, 1e-30f, 5e-39f, 3e38f, 1e36f,
                                // ...and tempos a patch uses.
                                0.5f, 1.0f, 12.0f, 60.0f, 90.0f, 120.0f, 128.0f, 333.333f, 1000.0f};
    EXPECT_EQ(compareAll(inEveryLane(edges)), 0u);
}

// The lanes the vector kernels must hand to the literal formula: tempos
// whose exact result lies next to a float rounding boundary, found by
// scanning every float tempo from 64 to 256.
TEST(DelayTimeKernels, TemposNextToARoundingBoundary) {
    std::vector<float> nextToOne;
    std::size_t closest = 0;
    for (uint32_t pattern = bits(64.0f); pattern < bits(256.0f); ++pattern) {
        const float bpm = std::bit_cast<float>(pattern);
        if (!nearFloatBoundary(bpm, 4096)) continue;
        nextToOne.push_back(bpm);
        if (nearFloatBoundary(bpm, 64)) ++closest;
    }
    std::cout << nextToOne.size() << " tempos within 4096 ulps of a boundary, " << closest << " within 64\n";
    ASSERT_GT(nextToOne.size(), 50u);
    ASSERT_GT(closest, 0u);
    EXPECT_EQ(compareAll(inEveryLane(nextToOne)), 0u);
}

TEST(DelayTimeKernels, RandomBitPatternsAndTempos) {
    std::mt19937 random(20261224);
    std::uniform_int_distribution<uint32_t> anyBits;
    std::uniform_real_distribution<float> patchTempo(1.0f, 1000.0f);
    std::vector<float> tempos(1u << 18);
    for (float& t : tempos) t = std::bit_cast<float>(anyBits(random));
    EXPECT_EQ(compareAll(tempos), 0u);
    for (float& t : tempos) t = patchTempo(random);
    EXPECT_EQ(compareAll(tempos), 0u);
}

// Lengths around the chunk sizes, every offset within a chunk, the buffers
// fenced by an inaccessible page at their end and at their start, and the
// output written over the input.
TEST(DelayTimeKernels, EveryShortLengthOffsetAndFence) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> tempo(-50.0f, 400.0f);
    for (DelayTimePath path : availableDelayTimePaths()) {
        const DelayTimeKernel kernel = delayTimeKernel(path);
        for (auto fence : {GuardedBuffer::Fence::End, GuardedBuffer::Fence::Start}) {
            for (std::size_t count = 0; count <= 40; ++count) {
                for (std::size_t offset = 0; offset < 8; ++offset) {
                    SCOPED_TRACE(std::string(delayTimePathName(path)) + " count " + std::to_string(count) + " offset " +
                                 std::to_string(offset) +
                                 (fence == GuardedBuffer::Fence::End ? " fenced at end" : " fenced at start"));
                    // The offset moves the start off the fence's alignment.
                    const std::size_t lead = fence == GuardedBuffer::Fence::End ? 0 : offset;
                    GuardedBuffer in(count + lead, fence);
                    GuardedBuffer out(count + lead, fence);
                    std::vector<float> tempos(count);
                    for (float& t : tempos) t = tempo(random);
                    std::copy(tempos.begin(), tempos.end(), in.data() + lead);
                    std::vector<float> expected(count);
                    const float keptExpected =
                        referenceBlock(tempos.data(), expected.data(), count, 0.5f, count % 2 == 1, 7.0f);

                    const float kept = kernel(in.data() + lead, out.data() + lead, static_cast<int32_t>(count), 0.5f,
                                              count % 2 == 1, 7.0f);
                    EXPECT_EQ(bits(kept), bits(keptExpected));
                    EXPECT_TRUE(count == 0 ||
                                std::memcmp(out.data() + lead, expected.data(), count * sizeof(float)) == 0);

                    // In place: the input is overwritten by the output.
                    const float keptInPlace = kernel(in.data() + lead, in.data() + lead, static_cast<int32_t>(count),
                                                     0.5f, count % 2 == 1, 7.0f);
                    EXPECT_EQ(bits(keptInPlace), bits(keptExpected));
                    EXPECT_TRUE(count == 0 ||
                                std::memcmp(in.data() + lead, expected.data(), count * sizeof(float)) == 0);
                    // The side without a fence keeps its guard.
                    EXPECT_TRUE(in.guardsIntact() && out.guardsIntact());
                }
            }
        }
    }
}

// Halving a float by t - t / 2.0 in double is multiplying it by 0.5f, for
// every float the formula can give (positive, 0 and infinity): the vector
// kernels rely on it.
TEST(DelayTimeKernels, HalvingIsMultiplyingByOneHalf) {
    for (uint32_t pattern = 0; pattern <= 0x7f800000u; pattern += (pattern < 0x01000000u ? 1u : 4099u)) {
        const float t = std::bit_cast<float>(pattern);
        ASSERT_EQ(bits(literalHalved(t)), bits(t * 0.5f)) << std::hexfloat << t;
    }
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(bits(literalHalved(inf)), bits(inf * 0.5f));
}

// Every one of the 2^32 tempo bit patterns, every factor, dotted and not,
// every path: a few minutes on four threads. Not part of the suite.
TEST(DelayTimeKernels, DISABLED_EveryBitPattern) {
    constexpr uint64_t kChunk = 1u << 16;
    constexpr unsigned kThreads = 4;
    std::atomic<uint64_t> mismatches{0};
    std::atomic<uint64_t> compared{0};
    auto work = [&](unsigned part) {
        std::vector<float> tempos(kChunk), expected(kChunk), got(kChunk);
        for (uint64_t first = part * kChunk; first < (1ull << 32); first += kThreads * kChunk) {
            for (uint64_t i = 0; i < kChunk; ++i) tempos[i] = std::bit_cast<float>(static_cast<uint32_t>(first + i));
            for (float factor : kFactors) {
                for (bool dotted : {false, true}) {
                    const float keptExpected =
                        referenceBlock(tempos.data(), expected.data(), kChunk, factor, dotted, -1.0f);
                    for (DelayTimePath path : availableDelayTimePaths()) {
                        const float kept = delayTimeKernel(path)(tempos.data(), got.data(),
                                                                 static_cast<int32_t>(kChunk), factor, dotted, -1.0f);
                        compared += kChunk;
                        if (bits(kept) != bits(keptExpected) ||
                            std::memcmp(got.data(), expected.data(), kChunk * sizeof(float)) != 0) {
                            for (uint64_t i = 0; i < kChunk; ++i)
                                if (bits(got[i]) != bits(expected[i]) && mismatches++ < 5)
                                    std::cerr << delayTimePathName(path) << " pattern " << std::hex << bits(tempos[i])
                                              << std::dec << " factor " << factor << (dotted ? " dotted" : "") << "\n";
                        }
                    }
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned part = 0; part < kThreads; ++part) threads.emplace_back(work, part);
    for (std::thread& t : threads) t.join();
    std::cout << compared.load() << " samples compared\n";
    EXPECT_EQ(mismatches.load(), 0u);
}
