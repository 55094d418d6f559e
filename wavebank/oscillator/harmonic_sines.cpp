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

}  // namespace

const double* harmonicSines() {
    // A function-local static: built by the first caller, while any other
    // first caller waits; no heap, and nothing at all on later calls.
    static const SineTable table;
    return table.sines;
}
