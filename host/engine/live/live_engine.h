// LiveEngine: one or more instances of one plug-in, driven period by period
// from a real-time thread: the part of a live host that knows how each
// generation takes a change within a period, with nothing in it of where
// the samples, notes and values come from. `modhost play` embeds it behind
// JACK ports, the LV2 wrapper behind LV2 ports.
//
// Each period the host:
//   - hands in the period's pin changes with their frames (addChange), in
//     frame order, and changes that apply before everything else
//     (addLeadingChange: a control port's new value, at frame 0);
//   - says which stream inputs a signal feeds (setInputFed) and where each
//     instance writes each output (setOutput); a stream input that no
//     signal feeds reads a buffer of the engine's, holding the pin's level
//     as its changes move it over the period;
//   - renders, in blocks: the newer generation applies a change at once, so
//     its process call is split at every frame that carries one; the older
//     generation gets the changes as time-stamped events and one process
//     call a block.
//
// The common period (no change, no buffer moved, no longer than the last
// quiet period) costs each instance its clock and its process call.
//
// Real-time rules: every buffer and table is allocated by the control
// thread (the constructor, addStreamInput, open); the calls of the audio
// thread allocate nothing, take no lock and throw nothing. The change list
// holds kMaxChangesPerPeriod; a change beyond it is refused (addChange
// returns false) for the host to count.
//
// The instances are RealtimeInstance (the host library's fixed callback
// policy): the engine only ever talks to a plug-in through that interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/live/change_queue.h"
#include "engine/live/realtime_instance.h"

// A pin change at a frame of the period.
struct TimedChange {
    uint32_t frame = 0;
    PinChange change;
};

// A pin's value at open: its word (list, bool, int). A stream input
// (`stream`) starts from the level its buffer holds (addStreamInput,
// setInputLevel); its word is not read.
struct StartValue {
    int32_t pin = 0;
    int32_t word = 0;
    bool stream = false;
};

class LiveEngine {
public:
    static constexpr std::size_t kMaxChangesPerPeriod = 1024;

    // `blockFrames`: the longest block a period is rendered in; the engine's
    // buffers hold that many samples.
    LiveEngine(std::vector<std::unique_ptr<RealtimeInstance>> instances, uint32_t blockFrames);
    ~LiveEngine();
    LiveEngine(const LiveEngine&) = delete;
    LiveEngine& operator=(const LiveEngine&) = delete;

    // ---- Control thread (the audio thread leaves the instances alone) ----
    // A stream input pin read from the engine's buffer (or from a signal,
    // setInputFed), starting at `level`. False when an instance's pin takes
    // no buffer.
    bool addStreamInput(int32_t pin, float level);
    // Instance `instance` writes output pin `pin` into `buffer` (which holds
    // blockFrames samples); null: into a scratch buffer of the engine's.
    // Binds it at once. False when the pin takes no buffer.
    bool bindOutput(std::size_t instance, int32_t pin, float* buffer);
    // Replaces instance `instance` by a new one of the same plug-in, its
    // streams bound as the old one's were (outputs to the scratch buffer
    // until the next period binds them). The old one is closed.
    void replaceInstance(std::size_t instance, std::unique_ptr<RealtimeInstance> fresh);
    void setSampleRate(float rate);
    // The size of the blocks run() renders a period in; tells the instances.
    void setBlockSize(int32_t size);
    // Opens every instance at sample time clock(): the bound list, bool and
    // int values preset (the newer generation reads them in place, even at
    // open), OpOpen, then one StatusStop for each value of `start`, as a host
    // sends for every connected pin after open. Each stream input's buffer
    // holds its level, and no signal feeds it.
    void open(const std::vector<StartValue>& start);
    // OpClose for every instance; safe twice.
    void closeAll();
    // A stream input's level, held from the start of the next period.
    void setInputLevel(int32_t pin, float level) noexcept;
    void setClock(uint32_t clock) noexcept { clock_ = clock; }

    // ---- Audio thread ----
    bool addChange(uint32_t frame, const PinChange& change) noexcept;
    // At frame 0, after the leading changes so far and before every other.
    bool addLeadingChange(const PinChange& change) noexcept;
    std::size_t changeCount() const noexcept { return changeCount_; }
    void clearChanges() noexcept {
        changeCount_ = 0;
        leadingCount_ = 0;
    }
    TimedChange& change(std::size_t index) noexcept { return changes_[index]; }
    // Whether a signal feeds stream input `pin` (true: StatusRun, the signal
    // runs; false: StatusOneOff, the pin's level holds), told to every
    // instance at once when it changes. While fed, the pin's changes move
    // its level but reach no instance.
    void setInputFed(int32_t pin, bool fed) noexcept;
    // Where the signal of a fed input starts this period; null: none to
    // read, the level fills the engine's buffer as if it were not fed.
    void setInputSignal(int32_t pin, const float* signal) noexcept;
    // Where instance `instance` writes output pin `pin` this period; null:
    // the scratch buffer. Bound block by block.
    void setOutput(std::size_t instance, int32_t pin, float* buffer) noexcept;
    // Renders `frames` in blocks of the block size, clamping the changes
    // into the period, then advances the clock and empties the change list.
    void run(uint32_t frames) noexcept {
        if (frames != 0 && frames <= quietFrames_ && changeCount_ == 0) {
            // What runQuiet does for it, with its checks already made; the
            // calls are the last thing done, so that a host's run() needs
            // no registers of its own kept over them.
            const uint32_t at = clock_;
            clock_ += frames;
            if (instances_.size() == 1)
                instances_.front()->processAt(at, 0, static_cast<int32_t>(frames));
            else
                processEach(at, frames);
            return;
        }
        runPeriod(frames);
    }
    // The same in steps, for a host that times the plug-in's calls apart:
    // prepareBlock binds and fills the buffers, renderBlock makes the
    // plug-in calls, endPeriod advances the clock by the period.
    void prepareBlock(uint32_t offset, uint32_t count) noexcept;
    void renderBlock(uint32_t offset, uint32_t count) noexcept;
    void endPeriod(uint32_t frames) noexcept;

    // ---- Any thread ----
    bool newer() const noexcept { return newer_; }
    uint32_t clock() const noexcept { return clock_; }
    std::size_t instanceCount() const noexcept { return instances_.size(); }
    const RealtimeInstance& instance(std::size_t index) const noexcept { return *instances_[index]; }
    const std::vector<PinInfo>& pins() const noexcept { return instances_.front()->pins(); }

private:
    struct StreamInput {
        int32_t pin = 0;
        // The engine's buffer, on a cache line of its own as a host's
        // buffers usually are (a vector kernel reads it in aligned steps),
        // holding `filledLevel` from sample 0 to `filledCount`.
        std::vector<float> storage;
        float* buffer = nullptr;
        float level = 0.0f;
        float filledLevel = 0.0f;
        uint32_t filledCount = 0;
        bool fed = false;
        const float* signal = nullptr;
        const float* bound = nullptr;  // what the instances read now
    };
    struct Output {
        std::size_t instance = 0;
        int32_t pin = 0;
        float* target = nullptr;  // null: scratch
        float* bound = nullptr;   // what the instance writes into now
    };

    StreamInput* streamInput(int32_t pin) noexcept {
        const auto index = static_cast<std::size_t>(pin);
        return pin >= 0 && index < inputOfPin_.size() && inputOfPin_[index] >= 0
                   ? &inputs_[static_cast<std::size_t>(inputOfPin_[index])]
                   : nullptr;
    }
    void bindInput(StreamInput& input, const float* buffer) noexcept;
    void fillInput(StreamInput& input, uint32_t offset, uint32_t count) noexcept;
    void apply(const PinChange& change, uint32_t time) noexcept;
    void runQuiet(uint32_t frames) noexcept;
    void runPeriod(uint32_t frames) noexcept;  // any period but the common one
    void processEach(uint32_t clock, uint32_t frames) noexcept;

    std::vector<std::unique_ptr<RealtimeInstance>> instances_;
    uint32_t blockFrames_;
    bool newer_ = true;
    uint32_t block_;      // the block size run() renders in
    uint32_t clock_ = 0;  // the instances' sample clock at the period's start

    std::vector<StreamInput> inputs_;
    std::vector<int32_t> inputOfPin_;  // -1: not a stream input
    std::vector<Output> outputs_;
    std::vector<float> scratch_;  // what an output writes that nothing reads

    std::vector<TimedChange> changes_;  // capacity kMaxChangesPerPeriod, never grown on the audio thread
    std::size_t changeCount_ = 0;
    std::size_t leadingCount_ = 0;  // the changes added by addLeadingChange, at the front
    // The longest period run() may hand straight to the instances when no
    // change waits (at most a block; 0 until a quiet period ran): the
    // period a quiet period last checked the buffers for, every output
    // bound to its target, every stream input to its signal or to the
    // engine's buffer holding its level that long. Anything that may leave
    // a buffer to bind or fill (a target, signal, level or feed that
    // changed, a period in blocks or in steps, open, a new instance or
    // block size) sets it to 0 until a quiet period checked them again.
    uint32_t quietFrames_ = 0;
};
