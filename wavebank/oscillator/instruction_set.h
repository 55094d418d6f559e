// The instruction sets the voice renderer has kernels for, and which of them
// the processor in hand can run.
//
// Every build targets plain SSE2 (x86_64, and i686 with SSE2 arithmetic), so
// the plug-in loads and runs on any such machine; the AVX2 kernels are
// compiled for AVX2 alone (never FMA: a fused multiply-add rounds once and
// changes the bits) and are taken only where cpuid and the operating system
// say AVX2 is usable. The choice is made at open, never per sample.
#pragma once

#include <cstdint>
#include <optional>

enum class InstructionSet : uint8_t {
    Sse2 = 0,  // every supported machine
    Avx2 = 1,  // 256-bit integer and float vectors with gathers
};

inline constexpr InstructionSet kInstructionSets[] = {InstructionSet::Sse2, InstructionSet::Avx2};

// "sse2" or "avx2".
const char* nameOf(InstructionSet set);

// Whether this processor and operating system can run kernels of `set`:
// cpuid's AVX2 bit, and the operating system saving the vector registers
// (OSXSAVE and XCR0). Asked of the processor once, when the library loads.
bool instructionSetAvailable(InstructionSet set);

// The set open chooses: the override if one is set and available, else the
// fastest available set.
InstructionSet chosenInstructionSet();

// For tests and measurements inside this process (never the host's or the
// user's business): makes instances opened from now on use `set` when it is
// available, or the automatic choice again for std::nullopt. Not for use
// while another thread opens an instance.
void overrideInstructionSet(std::optional<InstructionSet> set);

// The same override for a measuring program that loaded the plug-in
// (`modhost bench --isa`): `set` is -1 (the automatic choice), 0 (SSE2) or
// 1 (AVX2). Returns the set instances opened from now on take, or -1,
// leaving the override as it was, for a set this processor cannot run or a
// number that names none. Never exported: the library's version script and
// .def file keep it out of the dynamic symbols and the export table, so it
// adds nothing to the binary interface and no host sees it. The linker
// keeps it in the ELF static symbol table (.symtab), where the measuring
// program finds it, unless the library is stripped.
extern "C" int pinworksForceInstructionSet(int set) noexcept;
