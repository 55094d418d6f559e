// TempoDelayModule: "Tessaly Quaverly Time", tempo in, delay time out.
//
// For every sample of the "BPM" stream the module writes to "delay time" the
// length in seconds of the note value chosen on "quantize", divided by 100:
//     t = (60.0 / bpm) * noteFactor / 100.0      (double, rounded once to float)
// A beat counts as a quarter note. With "dotted" at YES (1) the value is
// HALVED: t - t / 2.0. Rationale: this is the behaviour patches were built
// on; it is not the 1.5 times of a dotted note, and MUST stay as it is.
// A tempo that is 0, negative or not a number writes 0.0.
//
// The output carries the highest status among the three inputs, stamped with
// the sample at which the change took effect. When no input runs, the module
// renders one block size's worth of samples more and then asks the host to
// let it sleep, as long as no event is waiting.
#pragma once

#include <cmath>
#include <cstdint>

#include "beatdelay/frame/legacy_module_base.h"
#include "delay_time_kernels.h"
#include "beatdelay/tempo/tempo_pins.h"

class TempoDelayModule : public LegacyModuleBase {
public:
    // The pin numbers of tempo_pins.h, also as members of the class.
    using PinIndex = TempoPin;
    static constexpr TempoPin PinBpm = ::PinBpm;
    static constexpr TempoPin PinQuantize = ::PinQuantize;
    static constexpr TempoPin PinDotted = ::PinDotted;
    static constexpr TempoPin PinDelayTime = ::PinDelayTime;
    static constexpr int32_t PinCount = TempoPinCount;

    static const char* const kName;
    static const char* const kIdentifier;
    static const char* const kAbout;

    // Names computeDelayTime as the process function and takes the fastest
    // delay time kernel this CPU runs; sends nothing.
    explicit TempoDelayModule(LegacyHostCallback callback) noexcept;
    ~TempoDelayModule() override;

    void onPinStatusChange(LegacyPin& pin) override;
    void open() override;
    bool describeModule(LegacyModuleProperties& record) override;
    bool getPinProperties(int32_t index, LegacyPinProperties& record) override;

    // ---- Process functions ----

    // Writes the delay time for `count` samples from `start` on. Writes
    // nothing while the host has not bound both stream buffers. Buffers that
    // overlap without being the same take the literal kernel.
    void computeDelayTime(int32_t start, int32_t count);
    // computeDelayTime, then counts sleepCountdown down and asks for sleep
    // (RequestSleep) once it is no longer above 0 and no event is pending.
    void processThenSleep(int32_t start, int32_t count);

    // ---- The arithmetic, usable without an instance ----

    // Factor of a quantize selection; values outside 0..6 count as 1/4 note.
    static float noteFactorFor(int32_t selection);
    // The undotted delay time of one positive tempo sample.
    static float delayTimeFor(float bpm, float factor) { return literalDelayTime(bpm, factor); }
    // The "dotted" value: half of t, computed as t - t / 2.0; infinity stays
    // infinity (literalHalved).
    static float halved(float t) { return literalHalved(t); }

    // ---- The kernel (tests and benchmarks choose one) ----

    // Takes the kernel of `path`; false, and no change, when this build or
    // CPU cannot run it.
    bool useDelayTimePath(DelayTimePath path);
    DelayTimePath delayTimePath() const { return kernelPath; }

    // The value most recently written for a positive tempo.
    float getDelayTime() const { return delayTime; }

private:
    // Highest status among the three inputs, compared as signed numbers
    // (StatusStop without pins).
    int32_t highestInputStatus();

    // Bound members: the host writes the stream buffer addresses, the frame
    // the list selections. Null until the host binds the buffers.
    float* bpmBuffer = nullptr;                         // pin 0 "BPM": the host's tempo buffer
    float* delayTimeBuffer = nullptr;                   // pin 3 "delay time": the host's output buffer
    int32_t sleepCountdown = 0;                         // samples left before the sleep request
    int32_t quantize = 1;                               // pin 1 selection (low 16 bits written by the frame)
    int32_t dotted = 0;                                 // pin 2 selection, 1 for YES
    float delayTime = 0.0f;                             // last value written for a positive tempo
    float noteFactor = 0.0f;                            // factor of `quantize`, chosen per process call
    DelayTimePath kernelPath = DelayTimePath::Literal;  // which kernel `kernel` is
    DelayTimeKernel kernel = nullptr;                   // the per-sample loop of computeDelayTime
};
