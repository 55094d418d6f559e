// KnownPin: what a fuzz harness knows of one pin of the instance it drives:
// what the plug-in's description said, and which of the harness's buffers
// the host bound to it. Kept on the harness's side, not the host's, so that
// binding a pin nobody has described stays a call that does nothing.
//
// The one place of the fuzz harness that says how a pin value reaches the
// plug-in: bind and select write into the pin's bound variable as a host
// does, nothing else in fuzz/ writes there.
#pragma once

#include <cstdint>
#include <cstring>

struct KnownPin {
    bool described = false;
    void* variable = nullptr;
    int32_t direction = 0;
    int32_t datatype = -1;
    int buffer = -1;  // the buffer the host bound to it; -1 none

    // Takes a pin description of either generation; the binding stays.
    template <class Record>
    void learn(const Record& record) {
        *this = KnownPin{true, record.variable, record.direction, record.datatype, buffer};
    }

    // What a host does to hand a stream pin its buffer: writes the address
    // into the pin's bound variable. Nothing unless the pin is described as
    // a stream (`streamType`) with a variable.
    void bind(int32_t streamType, float* address, int index) {
        if (!described || variable == nullptr || datatype != streamType) return;
        std::memcpy(variable, &address, sizeof address);
        buffer = index;
    }

    // What a host does to choose in a list pin: writes the 16-bit selection
    // into the pin's bound variable. Nothing unless the pin is described as
    // a list (`listType`) with a variable.
    void select(int32_t listType, int16_t selection) {
        if (!described || variable == nullptr || datatype != listType) return;
        std::memcpy(variable, &selection, sizeof selection);
    }
};
