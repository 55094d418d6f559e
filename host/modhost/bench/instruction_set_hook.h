// `modhost bench --isa`: makes a plug-in that was loaded into this process
// take the kernels of one instruction set, as a processor without the
// faster ones would have it choose.
//
// Our plug-ins choose their set when an instance is made or opened, from
// cpuid, and keep for measuring programs a hidden hook,
// `extern "C" int pinworksForceInstructionSet(int set)` (-1 automatic,
// 0 SSE2, 1 AVX2; returns the set now in force or -1 when it cannot run
// here). It is not exported: the binary interface stays as it is and a host
// cannot come upon it. The hook is found in the library's ELF static symbol
// table (.symtab) with libelf and called at the library's load address plus
// its value, before any instance is made. Rationale: the modules may read
// no configuration file or environment variable, and this machine cannot
// make cpuid lie (no CPUID faulting), so the choice has to be asked of the
// library itself.
#pragma once

#include <string>

enum class BenchInstructionSet { Sse2 = 0, Avx2 = 1 };

// "sse2" or "avx2".
const char* benchInstructionSetName(BenchInstructionSet set);

// Forces `set` in the library at `path`, which this process has loaded
// (SharedLibrary::open). Throws CommandError(Usage) when the library keeps
// no such hook (not one of ours, or stripped) or the processor cannot run
// `set`, naming which.
void forceInstructionSet(const std::string& path, BenchInstructionSet set);
