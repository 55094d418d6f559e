#include "oscillator_module.h"

#include "harmonic_sines.h"

#include <climits>
#include <cmath>
#include <new>

namespace {

const char kModuleName[] = "Kestrin Vorstel SE";

const char kAboutText[] =
    "Kestrin Vorstel SE v0.9\n"
    "Additive wavetable oscillator by the pinworks audio team\n"
    "www.pinworks.example\n"
    "2026\n"
    "\n"
    "Pitch - 1 Volt per Octave\n"
    "Wave - 32 Waveforms\n"
    "Sync - Restarts Waveform on VC Rising\n"
    "Detune - Detune for Unison Mode\n"
    "Unison - 7 Voice Unison Mode On/Off\n"
    "On/Off - Enable/Disable Sleep Mode\n"
    "\n"
    "\n"
    "** CAUTION ! HIGH VOLTAGE **\n"
    "NO USER SERVICABLE PARTS INSIDE";

const char kWaveList[] =
    "Sine=1,Saw=2,SoftSaw=3,Ramp=4,SoftRamp=5,Triangle=6,TriSaw=7,TriRamp=8,TriSqr=9,SoftSqr=10,SinSqr=11,"
    "SawSinSqr=12,BuzzSaw=13,Dipole=14,Tripole=15,Convex=16,Geode=17,Sine f2=18,Sine f3=19,Sine f4=20,"
    "Sine f5=21,Sine f6=22,Sine f7=23,Sine f8=24,Sine f9=25,Sine f10=26,Sine f11=27,Sine f12=28,Sine f13=29,"
    "Sine f14=30,Sine f15=31,Sine f16=32";
const char kUnisonList[] = "Off=0,On=1";
const char kOnOffList[] = "On=1,Off=0";

}  // namespace

bool OscillatorModule::fillProperties(ModuleProperties& record) {
    record.name = kModuleName;
    record.identifier = kModuleName;
    record.about = kAboutText;
    return true;
}

bool OscillatorModule::getPinProperties(int32_t index, PinProperties& record) {
    struct Description {
        const char* name;
        int32_t direction;
        int32_t datatype;
        const char* defaultText;
        const char* listText;  // null: leave the record's field alone
    };
    static constexpr Description kPins[OscillatorPinCount] = {
        {"Pitch", DirectionInput, DtFloatStream, "5", nullptr},
        {"Wave", DirectionInput, DtEnum, "1", kWaveList},
        {"Sync", DirectionInput, DtFloatStream, "0", nullptr},
        {"Detune", DirectionInput, DtFloatStream, "1", nullptr},
        {"Unison", DirectionInput, DtEnum, "0", kUnisonList},
        {"On/Off", DirectionInput, DtEnum, "1", kOnOffList},
        {"Output", DirectionOutput, DtFloatStream, "0", nullptr},
    };
    void* const variables[OscillatorPinCount] = {&pitchBuffer,  &waveSelect,  &syncBuffer,  &detuneBuffer,
                                                 &unisonSelect, &onOffSelect, &outputBuffer};
    if (index < 0 || index >= OscillatorPinCount) return false;
    const Description& pin = kPins[index];
    record.variable = variables[index];
    record.direction = pin.direction;
    record.datatype = pin.datatype;
    record.name = pin.name;
    record.defaultText = pin.defaultText;
    if (pin.listText != nullptr) record.listText = pin.listText;
    return true;
}

void OscillatorModule::open() {
    voices.voicePhase[0] = 0.0f;
    lastPitch = -20.0f;
    voices.prevSync = 0.0f;
    invSampleRate = inverseOf(sampleRate);

    indexScale = kIndexScale;
    harmonics = &kHarmonicAmplitudes;
    sines = harmonicSines();
    kernels = &voiceKernels(chosenInstructionSet());
    clearWavetable(wavetable);
    buildWavetable(wavetable, *harmonics, sines, waveSelect);
    deriveLookupTable(wavetable, lookup);
    // Rationale: recording what was built keeps the table and builtWave in
    // step whatever the host wrote into waveSelect before open; otherwise a
    // Wave value written back to builtWave's old value would never rebuild.
    builtWave = waveSelect;

    ModuleBase::open();
    setProcessFunction(entryOf<OscillatorModule, &OscillatorModule::render>());
}

void OscillatorModule::onPinStatusChange(Pin&) {
    if (onOffSelect == 1) {
        const uint32_t clock = getSampleClock();
        // With fewer than seven host pins there is no Output pin to announce.
        if (Pin* output = getPin(PinOutput)) output->setStatus(clock, StatusRun);
        setProcessFunction(entryOf<OscillatorModule, &OscillatorModule::render>());
    } else {
        sleepCountdown = getBlockSize();
        setProcessFunction(entryOf<OscillatorModule, &OscillatorModule::processThenSleep>());
    }
}

void OscillatorModule::render(int32_t start, int32_t count) {
    // A host that has not bound every stream pin, a negative offset or an
    // empty stretch leaves nothing that could be read or written safely: the
    // pitch and Detune samples at `start` may lie past the host's buffers.
    if (start < 0 || count <= 0 || pitchBuffer == nullptr || detuneBuffer == nullptr || syncBuffer == nullptr ||
        outputBuffer == nullptr)
        return;

    const float detuneStep = detuneStepOf(detuneBuffer[start]);

    const int16_t wave = waveSelect;
    if (wave != builtWave) {
        builtWave = wave;
        buildWavetable(wavetable, *harmonics, sines, wave);
        deriveLookupTable(wavetable, lookup);
    }

    // The input buffer is the host's and may be shared or read-only: the
    // clamp applies to the value used, never to the buffer. Comparing the
    // clamped value keeps the step cached while the sample stays above the
    // highest pitch. NaN is no change.
    const float pitch = clampPitch(pitchBuffer[start]);
    if (pitch != lastPitch && !std::isnan(pitch)) {
        lastPitch = pitch;
        voices.phaseIncrement = phaseIncrementOf(pitch, invSampleRate);
    }

    float* const output = outputBuffer + start;
    if (onOffSelect != 1) {
        for (int32_t i = 0; i < count; ++i) output[i] = 0.0f;
        return;
    }

    const KernelSource source{&lookup, indexScale};
    const int16_t unison = unisonSelect;
    if (unison == 0) {
        kernels->single(voices, source, syncBuffer + start, output, count);
    } else if (unison == 1) {
        kernels->unison(voices, source, detuneStep, syncBuffer + start, output, count);
    }
}

void OscillatorModule::processThenSleep(int32_t start, int32_t count) {
    render(start, count);
    // Kept in range: a host that goes on calling after the request must not
    // overflow the countdown.
    const int64_t left = static_cast<int64_t>(sleepCountdown) - count;
    sleepCountdown = static_cast<int32_t>(left < INT32_MIN ? INT32_MIN : (left > INT32_MAX ? INT32_MAX : left));
    if (sleepCountdown > 0) return;
    callHost(RequestSleep, 0, 0, nullptr, 0);
}

ModuleBase* createModule(HostCallback callback, intptr_t hostData) noexcept {
    return new (std::nothrow) OscillatorModule(callback, hostData);
}

bool fillModuleProperties(ModuleProperties& record) noexcept { return OscillatorModule::fillProperties(record); }
