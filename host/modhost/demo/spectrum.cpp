#include "modhost/demo/spectrum.h"

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace {

// One real-to-complex plan and its buffers.
class RealFft {
public:
    explicit RealFft(std::size_t size)
        : in_(fftw_alloc_real(size)),
          out_(fftw_alloc_complex(size / 2 + 1)),
          plan_(fftw_plan_dft_r2c_1d(static_cast<int>(size), in_, out_, FFTW_ESTIMATE)) {}
    ~RealFft() {
        fftw_destroy_plan(plan_);
        fftw_free(out_);
        fftw_free(in_);
    }
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    double* input() { return in_; }
    void run() { fftw_execute(plan_); }
    double magnitude(std::size_t bin) const { return std::hypot(out_[bin][0], out_[bin][1]); }

private:
    double* in_;
    fftw_complex* out_;
    fftw_plan plan_;
};

}  // namespace

std::vector<double> harmonicAmplitudes(const std::vector<float>& signal, std::size_t binsPerHarmonic,
                                       std::size_t count) {
    RealFft fft(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) fft.input()[i] = signal[i];
    fft.run();
    std::vector<double> amplitudes;
    for (std::size_t h = 1; h <= count; ++h) {
        const std::size_t bin = h * binsPerHarmonic;
        amplitudes.push_back(bin <= signal.size() / 2 ? 2.0 * fft.magnitude(bin) / static_cast<double>(signal.size())
                                                      : 0.0);
    }
    return amplitudes;
}

std::vector<std::vector<float>> spectrogram(const std::vector<float>& signal, std::size_t window, std::size_t hop) {
    RealFft fft(window);
    std::vector<double> hann(window);
    double gain = 0.0;
    for (std::size_t i = 0; i < window; ++i) {
        hann[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(window));
        gain += hann[i];
    }
    std::vector<std::vector<float>> frames;
    for (std::size_t first = 0; first + window <= signal.size(); first += hop) {
        for (std::size_t i = 0; i < window; ++i) fft.input()[i] = signal[first + i] * hann[i];
        fft.run();
        std::vector<float> levels(window / 2 + 1);
        for (std::size_t bin = 0; bin < levels.size(); ++bin) {
            const double amplitude = 2.0 * fft.magnitude(bin) / gain;
            levels[bin] = static_cast<float>(20.0 * std::log10(std::max(amplitude, 1e-7)));
        }
        frames.push_back(std::move(levels));
    }
    return frames;
}
