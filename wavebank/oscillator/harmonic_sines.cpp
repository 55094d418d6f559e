#include "harmonic_sines.h"

#include <cmath>

namespace {

struct SineTable {
    SineTable() {
        const double step = kAngleStep;
        for (int m = 0; m < kHarmonicSineCount; ++m) sines[m] = std::sin(static_cast<double>(m) * step);
    }
    double sines[kHarmonicSineCount];
};

// Built while the library is loaded, before anything in it can be called:
// no guard, no lock, no heap, and nothing at all on later calls.
const SineTable gSineTable;

}  // namespace

const double* harmonicSines() { return gSineTable.sines; }
