#include "cpu_features.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>

#include <cstdint>
#endif

namespace {

// 0 not asked yet, else 1 + the AVX2 bit. No function-local static: its
// guard would be a lock. Two threads that ask at once both detect and store
// the same answer.
std::atomic<int> asked{0};
CpuFeatures answers[2] = {CpuFeatures{false}, CpuFeatures{true}};
// Set by pinworksForceInstructionSet: the baseline alone whatever the
// processor has.
std::atomic<bool> baselineOnly{false};

}  // namespace

const CpuFeatures& CpuFeatures::current() {
    int state = asked.load(std::memory_order_relaxed);
    if (state == 0) {
        state = detect().avx2 ? 2 : 1;
        asked.store(state, std::memory_order_relaxed);
    }
    return baselineOnly.load(std::memory_order_relaxed) ? answers[0] : answers[state - 1];
}

CpuFeatures CpuFeatures::detect() {
    CpuFeatures features;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return features;
    __cpuid(1, eax, ebx, ecx, edx);
    const bool osSavesState = (ecx & bit_OSXSAVE) != 0;
    const bool hasAvx = (ecx & bit_AVX) != 0;
    if (!osSavesState || !hasAvx) return features;
    // XCR0 bits 1 and 2: the system saves the SSE and the YMM registers.
    uint32_t xcr0 = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    if ((xcr0 & 0x6u) != 0x6u) return features;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    features.avx2 = (ebx & bit_AVX2) != 0;
#endif
    return features;
}

extern "C" int pinworksForceInstructionSet(int set) noexcept {
    if (set < -1 || set > 1) return -1;
    const bool avx2 = CpuFeatures::detect().avx2;
    if (set == 1 && !avx2) return -1;
    baselineOnly.store(set == 0, std::memory_order_relaxed);
    return set == 0 || !avx2 ? 0 : 1;
}
