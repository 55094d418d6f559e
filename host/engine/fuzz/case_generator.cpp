#include "engine/fuzz/case_generator.h"

#include <cmath>
#include <random>

namespace {

class Dice {
public:
    explicit Dice(uint64_t seed) : random_(seed) {}
    // A whole number in [low, high].
    int64_t between(int64_t low, int64_t high) {
        return low + static_cast<int64_t>(random_() % static_cast<uint64_t>(high - low + 1));
    }
    bool chance(int percent) { return between(0, 99) < percent; }
    template <typename T, std::size_t N>
    T oneOf(const T (&values)[N]) {
        return values[static_cast<std::size_t>(between(0, N - 1))];
    }
    uint64_t next() { return random_(); }

private:
    std::mt19937_64 random_;
};

int32_t validValue(const PinInfo& pin, Dice& dice) {
    switch (pin.datatype) {
    case DtEnum:
        if (!pin.list.choices.empty())
            return pin.list.choices[static_cast<std::size_t>(dice.between(0, pin.list.choices.size() - 1))].value;
        return static_cast<int32_t>(dice.between(0, 3));
    case DtBool: return static_cast<int32_t>(dice.between(0, 1));
    case DtInt: return static_cast<int32_t>(dice.between(-1000, 1000));
    default: return 0;
    }
}

}  // namespace

void fillSignal(uint64_t seed, float* out, std::size_t count) {
    Dice dice(seed);
    const int shape = static_cast<int>(dice.between(0, 5));
    const double constant = static_cast<double>(dice.between(-300, 300));
    for (std::size_t i = 0; i < count; ++i) {
        const double unit = static_cast<double>(dice.next() >> 11) * 0x1.0p-53;  // [0, 1)
        double value = 0.0;
        switch (shape) {
        case 0: value = unit * 2.0 - 1.0; break;     // ±10 V
        case 1: value = 20.0 + unit * 280.0; break;  // tempi
        case 2: value = constant / 100.0; break;     // a held level
        case 3: value = 0.0; break;                  //
        case 4:
            value = std::ldexp(unit * 2.0 - 1.0, static_cast<int>(dice.between(-140, 100)));
            break;                                                                             // any magnitude
        default: value = std::sin(static_cast<double>(i) * 0.01 * (constant + 301.0)); break;  // a wave
        }
        out[i] = static_cast<float>(value);
    }
}

FuzzCase generateCase(uint64_t seed, const std::vector<PinInfo>& pins, PluginKind kind) {
    Dice dice(seed);
    FuzzCase fuzzCase;
    fuzzCase.seed = seed;
    fuzzCase.fenceAtStart = dice.chance(50);
    const float rates[] = {1000.0f, 8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 768000.0f};
    const float rate = dice.chance(70) ? dice.oneOf(rates) : static_cast<float>(dice.between(1000, 768000));
    const int32_t blocks[] = {1, 2, 3, 7, 64, 128, 256, 441, 512, 1000, 4096, 16384};
    const int32_t block = dice.chance(70) ? dice.oneOf(blocks) : static_cast<int32_t>(dice.between(1, 2048));
    fuzzCase.bufferSize = block;

    std::vector<int32_t> inputs, settable;
    for (const PinInfo& pin : pins) {
        if (!pin.isInput()) continue;
        inputs.push_back(pin.index);
        if (pin.datatype == DtEnum || pin.datatype == DtBool || pin.datatype == DtInt) settable.push_back(pin.index);
    }
    auto& calls = fuzzCase.calls;
    calls.push_back({.kind = CallKind::SetSampleRate, .real = rate});
    calls.push_back({.kind = CallKind::SetBlockSize, .count = block});
    if (kind == PluginKind::Module)
        for (const int32_t pin : settable)
            calls.push_back(
                {.kind = CallKind::Preset, .pin = pin, .value = validValue(pins[static_cast<std::size_t>(pin)], dice)});
    calls.push_back({.kind = CallKind::FillInputs, .seed = dice.next()});
    calls.push_back({.kind = CallKind::Open});
    for (const int32_t pin : inputs) {
        const PinInfo& info = pins[static_cast<std::size_t>(pin)];
        calls.push_back({.kind = CallKind::PinChange,
                         .pin = pin,
                         .value = validValue(info, dice),
                         .status = info.isStream() ? static_cast<int32_t>(dice.between(0, 2)) : StatusStop});
    }
    const int64_t steps = dice.between(1, 48);
    for (int64_t s = 0; s < steps; ++s) {
        const int64_t roll = dice.between(0, 99);
        if (roll < 45) {
            const int32_t count = dice.chance(60) ? block : static_cast<int32_t>(dice.between(0, block));
            const int32_t start = static_cast<int32_t>(dice.between(0, block - count));
            calls.push_back({.kind = CallKind::Process, .start = start, .count = count});
        } else if (roll < 65 && !inputs.empty()) {
            const int32_t pin = inputs[static_cast<std::size_t>(dice.between(0, inputs.size() - 1))];
            const PinInfo& info = pins[static_cast<std::size_t>(pin)];
            calls.push_back(
                {.kind = CallKind::PinChange,
                 .pin = pin,
                 .value = validValue(info, dice),
                 .status = static_cast<int32_t>(dice.between(info.isStream() ? 0 : 1, info.isStream() ? 2 : 1)),
                 .offset = static_cast<uint32_t>(dice.between(0, block - 1))});
        } else if (roll < 85) {
            calls.push_back({.kind = CallKind::FillInputs, .seed = dice.next()});
        } else if (roll < 90) {
            calls.push_back({.kind = CallKind::Resume});
        } else if (roll < 95) {
            calls.push_back({.kind = CallKind::GetPinProperties,
                             .pin = static_cast<int32_t>(dice.between(0, static_cast<int64_t>(pins.size())))});
        } else {
            calls.push_back({.kind = kind == PluginKind::LegacyModule
                                         ? (dice.chance(50) ? CallKind::DescribeModule : CallKind::NoPendingEvents)
                                         : CallKind::Resume});
        }
    }
    calls.push_back({.kind = CallKind::Close});
    return fuzzCase;
}
