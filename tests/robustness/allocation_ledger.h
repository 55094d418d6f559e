// The allocation ledger: every heap allocation and release of this test
// program, the plug-ins it loads included, counted in one place.
//
// How it sees the plug-ins' allocations: the program defines malloc and its
// relatives (allocation_ledger_libc.c), or, in the sanitizer builds whose
// allocator owns malloc, installs the sanitizer allocator's hooks
// (allocation_ledger_hooks.cpp); it also replaces every form of operator
// new and delete (allocation_ledger.cpp). The program exports these
// definitions, so a plug-in loaded later binds to them instead of the C and
// C++ runtimes' own. Linux only.
//
// The ledger also makes the non-throwing operator new fail on demand: the
// plug-ins allocate with new (std::nothrow) and nothing else, while the host
// library and the tests use the throwing forms, which never fail here.
#pragma once

#include <cstddef>

namespace ledger {

struct Counts {
    unsigned long allocations = 0;  // blocks allocated or reallocated
    unsigned long releases = 0;     // blocks released
};

// Counting of allocations and releases between arm and disarm. Whatever the
// program does in between (the host callback included) is counted.
void arm();
Counts disarm();

// Blocks allocated and not yet released, process-wide, since start-up.
long live();

// While refusing, the non-throwing forms of operator new answer null.
void refuseNothrow(bool refuse);
// The largest request made through a non-throwing operator new since the
// last reset.
std::size_t largestNothrowRequest();
void resetLargestNothrowRequest();

// Refuses non-throwing allocations while it lives.
class Refusal {
public:
    Refusal() { refuseNothrow(true); }
    ~Refusal() { refuseNothrow(false); }
    Refusal(const Refusal&) = delete;
    Refusal& operator=(const Refusal&) = delete;
};

}  // namespace ledger

// Shared with the C and hook parts.
extern "C" {
extern volatile int ledgerArmed;
extern unsigned long ledgerAllocations;
extern unsigned long ledgerReleases;
extern long ledgerLive;
}
