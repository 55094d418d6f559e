// How the host library's tests ask the host fixtures' two probe plug-ins
// (host_probe.cpp, host_legacy_probe.cpp) what an instance saw: opcodes
// that only the probes know, sent through the dispatcher like any other.
// The probes and the tests take them from here, so the two sides cannot
// drift apart.
#pragma once

#include <cstdint>

// The newer-generation probe (host_probe.cpp).
enum HostProbeOpcode : int32_t {
    kProbeStrayRequest = 40,   // sends request 99 (1, 2, 3, 4) naming a block that is no instance's
    kProbeAsk = 41,            // sends request `index` with (value, value + 1, pointer, -1); answers
                               // the low 32 bits of the host's answer
    kProbeAnswer = 42,         // writes answer `index` (0..2) to *(intptr_t*)pointer
    kProbeChoice = 43,         // the value of the list pin's variable
    kProbeFlag = 44,           // the value of the flag pin's variable
    kProbeNumber = 45,         // the value of the integer pin's variable
    kProbeLastEvent = 46,      // writes the last event to *(ModuleEvent*)pointer, answers the count
    kProbeLiveInstances = 47,  // the number of live instances of the library
};

// The older-generation probe (host_legacy_probe.cpp).
enum HostLegacyProbeOpcode : int32_t {
    kProbeEvent = 50,  // writes kept copy `index` to *(LegacyEventRecord*)pointer, answers the count
};
