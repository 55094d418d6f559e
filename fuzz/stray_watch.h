// StrayWatch: a request that names no live instance's block never reaches
// a fuzz harness's request rule; the fixed callback policy counts it as
// stray. Checked after every call into the plug-in, it is a finding.
#pragma once

#include "finding.h"
#include "fixed_callbacks.h"

class StrayWatch {
public:
    StrayWatch() : seen_(FixedCallbacks::strayRequests()) {}

    void check(const char* call) {
        const unsigned long now = FixedCallbacks::strayRequests();
        if (now != seen_) finding("%s sent %lu requests naming no live instance's block", call, now - seen_);
    }

private:
    unsigned long seen_;
};
