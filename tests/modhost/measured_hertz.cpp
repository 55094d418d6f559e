#include "measured_hertz.h"

#include <algorithm>

double measuredHertz(const std::vector<float>& signal, std::size_t from, std::size_t to, int rate) {
    double first = -1.0, last = -1.0;
    int periods = -1;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) {
        if (signal[i - 1] < 0.0f && signal[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + signal[i - 1] / (signal[i - 1] - signal[i]);
            if (first < 0.0) first = at;
            last = at;
            ++periods;
        }
    }
    return periods > 0 ? periods * rate / (last - first) : 0.0;
}
