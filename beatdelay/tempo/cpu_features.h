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

// For a measuring program that loaded the plug-in (`modhost bench --isa`):
// makes current() answer as on a processor with the baseline alone (`set`
// 0, SSE2) or as detected (-1, or 1 for AVX2 where the processor has it), so
// that instances made from now on take that set's delay-time kernel.
// Returns the set they take (0 SSE2, 1 AVX2), or -1, leaving the choice as
// it was, for a set this processor cannot run or a number that names none.
// Never exported: the library's version script and .def file keep it out of
// the dynamic symbols and the export table, so it adds nothing to the
// binary interface and no host sees it. The linker keeps it in the ELF
// static symbol table (.symtab), where the measuring program finds it,
// unless the library is stripped.
extern "C" int pinworksForceInstructionSet(int set) noexcept;
