#include "instruction_set.h"

#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

bool processorHasAvx2() {
#if defined(__i386__) || defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(1, 0, a, b, c, d);
    const bool osxsave = (c & (1u << 27)) != 0;
    const bool avx = (c & (1u << 28)) != 0;
    if (!osxsave || !avx) return false;
    // XCR0 bits 1 and 2: the operating system saves the XMM and YMM state.
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    (void)high;
    if ((low & 0x6u) != 0x6u) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 5)) != 0;
#else
    return false;
#endif
}

// Asked once, when the library is loaded: no guard and no lock later.
const bool gHasAvx2 = processorHasAvx2();

// -1: no override; else the InstructionSet value.
std::atomic<int> gOverride{-1};

}  // namespace

const char* nameOf(InstructionSet set) { return set == InstructionSet::Avx2 ? "avx2" : "sse2"; }

bool instructionSetAvailable(InstructionSet set) {
    return set == InstructionSet::Sse2 || (set == InstructionSet::Avx2 && gHasAvx2);
}

InstructionSet chosenInstructionSet() {
    const int forced = gOverride.load(std::memory_order_relaxed);
    if (forced >= 0 && instructionSetAvailable(static_cast<InstructionSet>(forced)))
        return static_cast<InstructionSet>(forced);
    return instructionSetAvailable(InstructionSet::Avx2) ? InstructionSet::Avx2 : InstructionSet::Sse2;
}

void overrideInstructionSet(std::optional<InstructionSet> set) {
    gOverride.store(set ? static_cast<int>(*set) : -1, std::memory_order_relaxed);
}

extern "C" int pinworksForceInstructionSet(int set) noexcept {
    if (set == -1) {
        overrideInstructionSet(std::nullopt);
        return static_cast<int>(chosenInstructionSet());
    }
    for (const InstructionSet known : kInstructionSets) {
        if (static_cast<int>(known) != set) continue;
        if (!instructionSetAvailable(known)) return -1;
        overrideInstructionSet(known);
        return static_cast<int>(chosenInstructionSet());
    }
    return -1;
}
