// FuzzInput: the fuzzer's bytes read as the values a host might pass.
//
// Plain random numbers almost never hit the values that matter at a plug-in
// boundary (0, -1, the limits of each width, NaN, the infinities, the float
// just above a clamp). Every reader here therefore picks, by one byte, either
// a value from a short list of such edges or an arbitrary bit pattern, so
// that the fuzzer reaches both quickly and can still explore everything.
// Once the bytes run out every reader answers 0 (or the first edge).
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <limits>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, std::size_t size) : provider_(data, size) {}

    bool empty() { return provider_.remaining_bytes() == 0; }
    bool flag() { return provider_.ConsumeBool(); }

    // A choice among `n` alternatives, 0 to n - 1.
    unsigned choice(unsigned n) { return provider_.ConsumeIntegralInRange<unsigned>(0, n - 1); }

    // Any integer in [low, high].
    template <typename T>
    T inRange(T low, T high) {
        return provider_.ConsumeIntegralInRange<T>(low, high);
    }

    // A 32-bit integer: a small number, a limit, or any bits.
    int32_t anyInt32() {
        switch (choice(4)) {
        case 0: return inRange<int32_t>(-4, 16);
        case 1: {
            constexpr int32_t edges[] = {std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<int32_t>::min() + 1,
                                         std::numeric_limits<int32_t>::max(),
                                         std::numeric_limits<int32_t>::max() - 1,
                                         32767,
                                         32768,
                                         65535,
                                         65536,
                                         -32768,
                                         -32769,
                                         1024,
                                         4096};
            return provider_.PickValueInArray(edges);
        }
        case 2: return inRange<int32_t>(-1000, 1000);
        default: return provider_.ConsumeIntegral<int32_t>();
        }
    }

    // A 16-bit list selection: in and around the lists, a limit, or any bits.
    int16_t anyInt16() {
        switch (choice(3)) {
        case 0: return inRange<int16_t>(-2, 34);
        case 1: {
            constexpr int16_t edges[] = {
                std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), -1, 255, 256, 1000};
            return provider_.PickValueInArray(edges);
        }
        default: return provider_.ConsumeIntegral<int16_t>();
        }
    }

    // A pointer-sized number, for pin indexes in pointer-wide fields and
    // host answers: small, near the 32-bit limits, beyond 32 bits, or any.
    intptr_t anyIntptr() {
        switch (choice(4)) {
        case 0: return inRange<intptr_t>(-4, 16);
        case 1: {
            constexpr intptr_t edges[] = {
                -1,
                std::numeric_limits<int32_t>::max(),
                std::numeric_limits<int32_t>::min(),
                static_cast<intptr_t>(static_cast<uintptr_t>(std::numeric_limits<uint32_t>::max())),
                std::numeric_limits<intptr_t>::max(),
                std::numeric_limits<intptr_t>::min(),
#if UINTPTR_MAX > 0xFFFFFFFFu
                // Above 32 bits with a small low half: a narrowing that
                // drops the high half turns it into a real pin index.
                (intptr_t{1} << 32) + 3,
                (intptr_t{1} << 40) + 5,
#endif
            };
            return provider_.PickValueInArray(edges);
        }
        case 2: return anyInt32();
        default: return provider_.ConsumeIntegral<intptr_t>();
        }
    }

    // A 32-bit float: the edges of arithmetic and of the modules' ranges,
    // or any bit pattern (NaNs with payloads, denormals, huge values).
    float anyFloat() {
        switch (choice(3)) {
        case 0: {
            constexpr float edges[] = {0.0f,
                                       -0.0f,
                                       1.0f,
                                       -1.0f,
                                       0.5f,
                                       0.95f,
                                       0.96f,
                                       0.1f,
                                       -0.1f,
                                       2.0f,
                                       -20.0f,
                                       120.0f,
                                       44100.0f,
                                       48000.0f,
                                       1e-30f,
                                       1e30f,
                                       1e38f,
                                       -1e38f,
                                       std::numeric_limits<float>::max(),
                                       std::numeric_limits<float>::lowest(),
                                       std::numeric_limits<float>::denorm_min(),
                                       std::numeric_limits<float>::min(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN(),
                                       -std::numeric_limits<float>::quiet_NaN()};
            return provider_.PickValueInArray(edges);
        }
        case 1: return provider_.ConsumeFloatingPointInRange<float>(-4.0f, 4.0f);
        default: {
            const uint32_t bits = provider_.ConsumeIntegral<uint32_t>();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        }
    }

    // A sample rate: the usual ones, the degenerate ones, or any float.
    float anySampleRate() {
        if (flag()) {
            constexpr float rates[] = {44100.0f, 48000.0f, 96000.0f, 8000.0f, 1.0f, 100.0f, 1000.0f};
            return provider_.PickValueInArray(rates);
        }
        return anyFloat();
    }

    // A sample time: near a clock, near the wrap of the 32-bit clock, or any.
    uint32_t anyTime(uint32_t clock) {
        switch (choice(4)) {
        case 0: return clock + inRange<uint32_t>(0, 300);
        case 1: return clock - inRange<uint32_t>(0, 300);
        case 2: return std::numeric_limits<uint32_t>::max() - inRange<uint32_t>(0, 300);
        default: return provider_.ConsumeIntegral<uint32_t>();
        }
    }

    // A stretch (start, count) of a buffer of `size` samples: start inside
    // it, or -1 just before it, or `size` just past it (a host's empty call at
    // the end); count up to the end, or zero, or negative down to INT32_MIN
    // (a host would never send that, but the plug-in must stay inside, and
    // read and write nothing for a negative start or a count of 0 or less).
    struct Stretch {
        int32_t start;
        int32_t count;
    };
    Stretch anyStretch(int32_t size) {
        const int32_t start = inRange<int32_t>(-1, size);
        int32_t count;
        switch (choice(4)) {
        case 0: count = size - start; break;
        case 1: count = inRange<int32_t>(-2, size - start); break;
        case 2:
            count = flag() ? std::numeric_limits<int32_t>::min()
                           : -inRange<int32_t>(1, std::numeric_limits<int32_t>::max());
            break;
        default: count = inRange<int32_t>(0, size - start); break;
        }
        return {start, count};
    }

private:
    FuzzedDataProvider provider_;
};
