// OscillatorModule: the oscillator "Kestrin Vorstel SE", the one module of
// the wavebank library.
//
// Seven pins: Pitch, Wave, Sync, Detune, Unison, On/Off in, Output out,
// each bound to a member that the host writes. Open builds the tables;
// every input status change chooses between `render` (On/Off is 1) and
// `processThenSleep`, which writes silence for one block size's worth of
// samples and then asks the host, on every further call, to let the
// instance sleep.
//
// An instance is one allocation (plus the frame's pin array, made at open)
// of about 5 KiB: the wavetable entries the lookup reads and the lookup
// table derived from them. The constant tables (harmonic amplitudes,
// sines) are the process's, shared by every instance. The process
// functions allocate nothing, take no lock and call the host only for
// RequestSleep.
#pragma once

#include <cstdint>

#include "harmonic_table.h"
#include "instruction_set.h"
#include "module_base.h"
#include "oscillator_pins.h"
#include "voice_kernels.h"
#include "voice_renderer.h"
#include "wavetable.h"

class OscillatorModule final : public ModuleBase {
public:
    OscillatorModule(HostCallback callback, intptr_t hostData) noexcept : ModuleBase(callback, hostData) {}
    ~OscillatorModule() override = default;

    // Name, identifier (the same text) and about text of the module.
    static bool fillProperties(ModuleProperties& record);

    // Pins 0 to 6: writes variable, direction, datatype, name, defaultText
    // and, for list pins, listText. Any other index: false, nothing written.
    bool getPinProperties(int32_t index, PinProperties& record) override;
    // Resets voice 0, the pitch cache and the sync history, takes
    // 1/sampleRate as it is now (a later rate does not retune), chooses the
    // kernels' instruction set (chosenInstructionSet), builds the tables
    // from the process-wide sines, creates the pins and names `render`.
    void open() override;
    // Looks only at On/Off: 1 asks for the sample clock, sets Output to
    // StatusRun at it and names `render`; anything else restarts the sleep
    // countdown at the block size and names `processThenSleep`.
    void onPinStatusChange(Pin& pin) override;

    // ---- Process functions (host-called through the block) ----

    // Renders Output[start, start + count): per call the Detune and Pitch
    // samples at `start`, a wavetable rebuild on a new Wave value, then
    // silence (On/Off not 1), one voice (Unison 0) or seven (Unison 1); any
    // other Unison value writes nothing. Input buffers are only read. An
    // empty block (count 0) touches no sample and changes nothing: the
    // samples at `start` may lie past the host's buffers.
    void render(int32_t start, int32_t count);
    // render, then counts the sleep countdown down by `count` and sends
    // RequestSleep on every call once it is no longer above 0, an empty
    // block's call included.
    void processThenSleep(int32_t start, int32_t count);

    // ---- Read access for tests and measurements ----

    const float* wavetableData() const { return wavetable; }
    const LookupTable& lookupTable() const { return lookup; }
    const HarmonicTable& harmonicTable() const { return *harmonics; }
    InstructionSet instructionSet() const { return kernels->set; }
    const VoiceState& voiceState() const { return voices; }
    float currentInvSampleRate() const { return invSampleRate; }
    int32_t currentSleepCountdown() const { return sleepCountdown; }

private:
    int32_t sleepCountdown = 0;             // samples left before RequestSleep; set on entering the sleep mode
    const float* detuneBuffer = nullptr;    // pin 3 "Detune", host's buffer
    const float* pitchBuffer = nullptr;     // pin 0 "Pitch", host's buffer; never written
    float lastPitch = -20.0f;               // clamped pitch that phaseIncrement was computed from
    const float* syncBuffer = nullptr;      // pin 2 "Sync", host's buffer
    float* outputBuffer = nullptr;          // pin 6 "Output", host's buffer
    int16_t waveSelect = 1;                 // pin 1 "Wave": 1 (Sine) until the host writes it
    int16_t builtWave = 1;                  // Wave value the wavetable was last built for
    int16_t onOffSelect = 1;                // pin 5 "On/Off": 1 sounds, anything else is silent
    int16_t unisonSelect = 0;               // pin 4 "Unison": 0 one voice, 1 seven
    VoiceState voices;                      // phases, phase step and sync history
    float invSampleRate = 1.0f / 44100.0f;  // 1/sampleRate taken at open
    float indexScale = kIndexScale;         // radians to a table position
    const HarmonicTable* harmonics = &kHarmonicAmplitudes;              // the 33 waveform rows, shared
    const double* sines = nullptr;                                      // harmonicSines(), taken at open
    const VoiceKernels* kernels = &voiceKernels(InstructionSet::Sse2);  // chosen at open
    float wavetable[kWavetableLength] = {};                             // the current cycle in 0..255, 256 and 257 zero
    LookupTable lookup = {};                                            // derived from wavetable after every build
};
