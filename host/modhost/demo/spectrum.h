// Spectra of rendered signals, computed with FFTW (Debian libfftw3-dev).
#pragma once

#include <cstddef>
#include <vector>

// Amplitudes of harmonics 1..count of a signal whose fundamental falls on
// FFT bin `binsPerHarmonic` (so harmonic h on bin h * binsPerHarmonic):
// 2|X[k]|/N of a real FFT over the whole signal, no window (the signal is
// an exact number of periods).
std::vector<double> harmonicAmplitudes(const std::vector<float>& signal, std::size_t binsPerHarmonic,
                                       std::size_t count);

// Short-time spectrum: frames of `window` samples (Hann window) every
// `hop` samples; each frame holds the level in dB (re full scale 1.0) of
// bins 0 to window / 2.
std::vector<std::vector<float>> spectrogram(const std::vector<float>& signal, std::size_t window, std::size_t hop);
