#include "tempo_delay_module.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

const char* const TempoDelayModule::kName = "Tessaly Quaverly";
const char* const TempoDelayModule::kIdentifier = "Tessaly Quaverly Time";
const char* const TempoDelayModule::kAbout =
    "Tessaly | Quaverly Time v1.0\n"
    "Written by the Tessaly module team\n"
    "\n"
    "www.tessaly.example\n"
    "modules@tessaly.example\n"
    "\n"
    "This module is provided by Tessaly as it is, without warranty of any kind.\n"
    "Tessaly is not liable for any damage arising from its use.\n"
    "Tessaly lets you use it in your patches and share those patches freely.\n"
    "Redistribution of the module itself requires the consent of Tessaly.";

namespace {

const char* const kQuantizeList = "1 note=0,1/2 note=1,1/4 note=2,1/8 note=3,1/16 note=4,1/32 note=5,1/64 note=6";
const char* const kDottedList = "NO=0,YES=1";

}  // namespace

LegacyModuleBase* createLegacyModule(LegacyHostCallback callback) noexcept {
    return new (std::nothrow) TempoDelayModule(callback);
}

TempoDelayModule::TempoDelayModule(LegacyHostCallback callback) noexcept : LegacyModuleBase(callback) {
    setProcessFunction(&TempoDelayModule::computeDelayTime);
    useDelayTimePath(fastestDelayTimePath());
}

bool TempoDelayModule::useDelayTimePath(DelayTimePath path) {
    const DelayTimeKernel found = delayTimeKernel(path);
    if (found == nullptr) return false;
    kernelPath = path;
    kernel = found;
    return true;
}

TempoDelayModule::~TempoDelayModule() = default;

void TempoDelayModule::open() {
    LegacyModuleBase::open();
    quantize = 1;
    dotted = 0;
    delayTime = 0.0f;
    noteFactor = 0.0f;
}

bool TempoDelayModule::describeModule(LegacyModuleProperties& record) {
    record.name = kName;
    record.identifier = kIdentifier;
    record.about = kAbout;
    return true;
}

bool TempoDelayModule::getPinProperties(int32_t index, LegacyPinProperties& record) {
    switch (index) {
    case PinBpm:
        record.name = "BPM";
        record.direction = legacy::DirectionInput;
        record.datatype = legacy::DtFloatStream;
        record.defaultText = "120";
        record.variable = &bpmBuffer;
        return true;
    case PinQuantize:
        record.name = "quantize";
        record.direction = legacy::DirectionInput;
        record.datatype = legacy::DtEnum;
        record.defaultText = "1";
        record.listText = kQuantizeList;
        record.variable = &quantize;
        return true;
    case PinDotted:
        record.name = "dotted";
        record.direction = legacy::DirectionInput;
        record.datatype = legacy::DtEnum;
        record.defaultText = "0";
        record.listText = kDottedList;
        record.variable = &dotted;
        return true;
    case PinDelayTime:
        record.name = "delay time";
        record.direction = legacy::DirectionOutput;
        record.datatype = legacy::DtFloatStream;
        record.variable = &delayTimeBuffer;
        return true;
    default: return false;
    }
}

int32_t TempoDelayModule::highestInputStatus() {
    const LegacyPin* tempoPin = getPin(PinBpm);
    const LegacyPin* notePin = getPin(PinQuantize);
    const LegacyPin* dottedPin = getPin(PinDotted);
    if (tempoPin == nullptr || notePin == nullptr || dottedPin == nullptr) return legacy::StatusStop;
    // The greatest of the three as it is: a status below StatusStop that a
    // host sends on every input is passed on, not raised to StatusStop.
    return std::max({tempoPin->getStatus(), notePin->getStatus(), dottedPin->getStatus()});
}

void TempoDelayModule::onPinStatusChange(LegacyPin&) {
    const int32_t status = highestInputStatus();
    if (LegacyPin* output = getPin(PinDelayTime)) output->setStatus(getSampleClock(), status);
    if (status >= legacy::StatusRun) {
        setProcessFunction(&TempoDelayModule::computeDelayTime);
    } else {
        sleepCountdown = getBlockSize();
        setProcessFunction(&TempoDelayModule::processThenSleep);
    }
}

float TempoDelayModule::noteFactorFor(int32_t selection) {
    switch (selection) {
    case 0: return 4.0f;
    case 1: return 2.0f;
    case 2: return 1.0f;
    case 3: return 0.5f;
    case 4: return 0.25f;
    case 5: return 0.125f;
    case 6: return 0.0625f;
    default: return 1.0f;
    }
}

void TempoDelayModule::computeDelayTime(int32_t start, int32_t count) {
    noteFactor = noteFactorFor(quantize);
    if (start < 0 || count <= 0 || bpmBuffer == nullptr || delayTimeBuffer == nullptr) return;
    const float* in = bpmBuffer + start;
    float* out = delayTimeBuffer + start;
    // The vector kernels read a chunk before they write it, which is the
    // literal order only when input and output are the same samples or
    // apart; a host's buffers that overlap otherwise take the literal one.
    const auto inAt = reinterpret_cast<uintptr_t>(in);
    const auto outAt = reinterpret_cast<uintptr_t>(out);
    const uintptr_t bytes = static_cast<uintptr_t>(count) * sizeof(float);
    const bool overlapping = inAt != outAt && inAt < outAt + bytes && outAt < inAt + bytes;
    const DelayTimeKernel run = overlapping ? delayTimeKernel(DelayTimePath::Literal) : kernel;
    delayTime = run(in, out, count, noteFactor, dotted == 1, delayTime);
}

void TempoDelayModule::processThenSleep(int32_t start, int32_t count) {
    computeDelayTime(start, count);
    // Saturating: a host that ignores the request for hours must not wrap
    // the countdown back to a large positive value.
    const int64_t left = static_cast<int64_t>(sleepCountdown) - count;
    sleepCountdown = static_cast<int32_t>(
        std::clamp<int64_t>(left, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    if (sleepCountdown > 0) return;
    if (hasPendingEvents()) return;
    callHost(legacy::RequestSleep, 0, 0, nullptr, 0);
}
