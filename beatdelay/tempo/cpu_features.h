// CpuFeatures: the instruction sets this process may use beyond the build's
// baseline (SSE2 on x86_64 and i686), asked of the processor once.
//
// A set counts only when both the processor has it and the operating system
// saves its registers on a thread switch (XGETBV): a processor with AVX2
// under a system that does not save the YMM state must not take the AVX2
// kernel. Rationale for asking at run time rather than with ifunc: the
// Windows builds are PE files, which have no such mechanism, and one way
// for every target keeps the paths that the tests prove the same.
#pragma once

struct CpuFeatures {
    bool avx2 = false;  // AVX2 instructions, YMM state saved by the system

    // The features of the processor this process runs on; the first call
    // asks CPUID, later calls return the same answer. Thread-safe, lock-free.
    static const CpuFeatures& current();
    // Asks CPUID and XGETBV now (current() caches this).
    static CpuFeatures detect();
};
