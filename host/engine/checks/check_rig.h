// CheckRig: one instance of the plug-in under test with a guarded buffer
// for every stream pin, driven the way the host drives it, for the checks
// that look at what a process call writes.
//
// Output buffers hold the sentinel NaN before each call, so any sample left
// unwritten and any sample touched outside [start, start + count) shows;
// input buffers hold known signals whose bits must survive the call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "guarded_buffer.h"
#include "engine/describe/pin_info.h"
#include "engine/instance/plugin_instance.h"

// Values for every settable input (list, bool, int pins), by pin index.
using PinCombination = std::map<int32_t, int32_t>;

// The documented values of the settable inputs: every list choice, both
// flag values, an int's default. All combinations when there are at most
// `limit`; otherwise each value once plus random combinations up to the
// limit.
std::vector<PinCombination> documentedCombinations(const std::vector<PinInfo>& pins, std::size_t limit,
                                                   std::mt19937_64& random);
std::string describeCombination(const std::vector<PinInfo>& pins, const PinCombination& combination);

enum class InputSignal {
    Defaults,  // each stream input at its default (volts)
    Random,    // uniform in [-0.9, 0.9], sample by sample
    Zero,
};

class CheckRig {
public:
    // Creates the instance and the buffers (`bufferSize` samples each) and
    // binds them; sets rate and block size; opens unless told not to, then
    // sends the start status of every input.
    // `fence` places every stream buffer against inaccessible pages at that
    // end, so that a read one sample outside the buffer faults at once.
    CheckRig(const SharedLibrary& library, int32_t bufferSize, float sampleRate, int32_t blockSize, bool open = true,
             uint32_t clock = 0, GuardedBuffer::Fence fence = GuardedBuffer::Fence::None);
    ~CheckRig();

    PluginInstance& instance() { return *instance_; }
    const std::vector<PinInfo>& pins() const { return pins_; }
    int32_t bufferSize() const { return bufferSize_; }
    uint32_t clock() const { return clock_; }

    void open();
    // Input buffers (body and guards are separate: guards keep the sentinel).
    void fillInputs(InputSignal signal, std::mt19937_64& random);
    // Every output back to the sentinel, guards included.
    void resetOutputs();
    // A settable input's new value: newer generation: bound variable, then
    // a status event; older: an event at the current clock.
    void setValue(int32_t pin, int32_t word, int32_t status = 1);
    void apply(const PinCombination& combination);
    // One process call; the clock advances by `count` (if positive).
    void process(int32_t start, int32_t count);

    GuardedBuffer& buffer(int32_t pin) { return buffers_.at(pin); }
    std::vector<int32_t> outputStreams() const;
    std::vector<int32_t> inputStreams() const;

    // Bits of every input buffer, guards included, for comparing.
    std::vector<uint32_t> inputBits() const;
    // Bits of output `pin` in [start, start + count).
    std::vector<uint32_t> outputBits(int32_t pin, int32_t start, int32_t count) const;

    // The first fault of the last process call on the outputs, if any:
    // "sample 17 of "Output" left unwritten", "sample -1 ... touched".
    std::optional<std::string> outputFault(int32_t start, int32_t count) const;

    // The last process call of any rig in this process, as text ("start 64,
    // count 0, stream buffers of 64 samples"), for a fault report written
    // from a signal handler. Never allocates when read.
    static const char* lastCall();

private:
    std::unique_ptr<PluginInstance> instance_;
    std::vector<PinInfo> pins_;
    std::map<int32_t, GuardedBuffer> buffers_;
    int32_t bufferSize_;
    uint32_t clock_;
};

// Bits of a float.
uint32_t bitsOf(float value);
