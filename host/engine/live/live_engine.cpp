#include "engine/live/live_engine.h"

#include <algorithm>

LiveEngine::LiveEngine(std::vector<std::unique_ptr<RealtimeInstance>> instances, uint32_t blockFrames)
    : instances_(std::move(instances)), blockFrames_(std::max<uint32_t>(1, blockFrames)), block_(blockFrames_) {
    newer_ = instances_.front()->kind() == PluginKind::Module;
    inputOfPin_.assign(pins().size(), -1);
    scratch_.assign(blockFrames_, 0.0f);
    changes_.resize(kMaxChangesPerPeriod);
}

LiveEngine::~LiveEngine() { closeAll(); }

bool LiveEngine::addStreamInput(int32_t pin, float level) {
    if (pin < 0 || static_cast<std::size_t>(pin) >= inputOfPin_.size()) return false;
    StreamInput input;
    input.pin = pin;
    input.storage.assign(blockFrames_ + 16, 0.0f);
    const auto address = reinterpret_cast<uintptr_t>(input.storage.data());
    input.buffer = input.storage.data() + ((64 - address % 64) % 64) / sizeof(float);
    input.level = input.filledLevel = level;
    std::fill(input.buffer, input.buffer + blockFrames_, level);
    input.filledCount = blockFrames_;
    input.bound = input.buffer;
    inputOfPin_[static_cast<std::size_t>(pin)] = static_cast<int32_t>(inputs_.size());
    inputs_.push_back(std::move(input));
    quietFrames_ = 0;
    const StreamInput& added = inputs_.back();
    bool bound = true;
    for (auto& instance : instances_) bound = instance->bindStream(pin, added.buffer) && bound;
    return bound;
}

bool LiveEngine::bindOutput(std::size_t instance, int32_t pin, float* buffer) {
    float* wanted = buffer != nullptr ? buffer : scratch_.data();
    outputs_.push_back({instance, pin, buffer, wanted});
    quietFrames_ = 0;
    return instances_[instance]->bindStream(pin, wanted);
}

void LiveEngine::replaceInstance(std::size_t instance, std::unique_ptr<RealtimeInstance> fresh) {
    instances_[instance]->close();
    instances_[instance] = std::move(fresh);
    quietFrames_ = 0;
    for (StreamInput& input : inputs_) {
        input.bound = input.buffer;
        for (auto& each : instances_) (void)each->bindStream(input.pin, input.buffer);
    }
    for (Output& output : outputs_) {
        if (output.instance != instance) continue;
        output.bound = scratch_.data();
        (void)instances_[instance]->bindStream(output.pin, output.bound);
    }
}

void LiveEngine::setSampleRate(float rate) {
    for (auto& instance : instances_) instance->setSampleRate(rate);
}

void LiveEngine::setBlockSize(int32_t size) {
    block_ = static_cast<uint32_t>(std::max<int32_t>(1, size));
    quietFrames_ = 0;
    for (auto& instance : instances_) instance->setBlockSize(size);
}

void LiveEngine::open(const std::vector<StartValue>& start) {
    quietFrames_ = 0;
    for (StreamInput& input : inputs_) {
        input.fed = false;
        std::fill(input.buffer, input.buffer + blockFrames_, input.level);
        input.filledLevel = input.level;
        input.filledCount = blockFrames_;
    }
    for (auto& instance : instances_) {
        instance->setClock(clock_);
        for (const StartValue& value : start)
            if (!value.stream) instance->presetPin(value.pin, value.word);
        instance->open();
        for (const StartValue& value : start)
            instance->changePin(value.pin, StatusStop, value.stream ? 0 : value.word, clock_);
    }
}

void LiveEngine::closeAll() {
    for (auto& instance : instances_) instance->close();
}

void LiveEngine::setInputLevel(int32_t pin, float level) noexcept {
    if (StreamInput* input = streamInput(pin)) {
        input->level = level;
        quietFrames_ = 0;
    }
}

bool LiveEngine::addChange(uint32_t frame, const PinChange& change) noexcept {
    if (changeCount_ == changes_.size()) return false;
    // Kept in frame order: a source that sent its events out of order is
    // applied at the latest frame so far rather than out of turn.
    if (changeCount_ > 0 && frame < changes_[changeCount_ - 1].frame) frame = changes_[changeCount_ - 1].frame;
    changes_[changeCount_++] = {frame, change};
    return true;
}

bool LiveEngine::addLeadingChange(const PinChange& change) noexcept {
    if (changeCount_ == changes_.size()) return false;
    for (std::size_t c = changeCount_; c > leadingCount_; --c) changes_[c] = changes_[c - 1];
    changes_[leadingCount_++] = {0, change};
    ++changeCount_;
    return true;
}

void LiveEngine::setInputFed(int32_t pin, bool fed) noexcept {
    StreamInput* input = streamInput(pin);
    if (input == nullptr || input->fed == fed) return;
    input->fed = fed;
    quietFrames_ = 0;
    for (auto& instance : instances_) instance->changePin(pin, fed ? StatusRun : StatusOneOff, 0, clock_);
}

void LiveEngine::setInputSignal(int32_t pin, const float* signal) noexcept {
    StreamInput* input = streamInput(pin);
    if (input == nullptr || input->signal == signal) return;
    input->signal = signal;
    quietFrames_ = 0;
}

void LiveEngine::setOutput(std::size_t instance, int32_t pin, float* buffer) noexcept {
    for (Output& output : outputs_)
        if (output.instance == instance && output.pin == pin && output.target != buffer) {
            // A host may hand the same buffers every period; only one that
            // moved needs a quiet period's checks again.
            output.target = buffer;
            quietFrames_ = 0;
        }
}

void LiveEngine::bindInput(StreamInput& input, const float* buffer) noexcept {
    if (input.bound == buffer) return;
    // The instances only read an input: one buffer serves them all.
    for (auto& instance : instances_) (void)instance->bindStream(input.pin, const_cast<float*>(buffer));
    input.bound = buffer;
}

void LiveEngine::fillInput(StreamInput& input, uint32_t offset, uint32_t count) noexcept {
    const auto inBlock = [&](const TimedChange& change) {
        return change.change.pin == input.pin && change.frame >= offset && change.frame < offset + count;
    };
    const bool fromSignal = input.fed && input.signal != nullptr;
    const bool changes =
        changeCount_ > 0 &&
        std::any_of(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(changeCount_), inBlock);
    // Held still and already in the buffer: nothing to write.
    if (!changes && (fromSignal || (input.level == input.filledLevel && count <= input.filledCount))) return;
    // The level follows its changes even while a signal feeds the pin, so
    // that it holds the latest value when the signal goes.
    uint32_t from = 0;
    for (std::size_t c = 0; c < changeCount_; ++c) {
        if (!inBlock(changes_[c])) continue;
        const uint32_t at = changes_[c].frame - offset;
        if (!fromSignal) std::fill(input.buffer + from, input.buffer + at, input.level);
        from = at;
        input.level = changes_[c].change.level;
    }
    if (fromSignal) return;
    std::fill(input.buffer + from, input.buffer + count, input.level);
    input.filledLevel = input.level;
    input.filledCount = from == 0 ? count : 0;
}

void LiveEngine::prepareBlock(uint32_t offset, uint32_t count) noexcept {
    quietFrames_ = 0;  // binds at the offset, fills for this block's changes
    for (Output& output : outputs_) {
        float* wanted = output.target != nullptr ? output.target + offset : scratch_.data();
        if (output.bound == wanted) continue;
        (void)instances_[output.instance]->bindStream(output.pin, wanted);
        output.bound = wanted;
    }
    for (StreamInput& input : inputs_) {
        bindInput(input, input.fed && input.signal != nullptr ? input.signal + offset : input.buffer);
        fillInput(input, offset, count);
    }
}

void LiveEngine::apply(const PinChange& change, uint32_t time) noexcept {
    if (const StreamInput* input = streamInput(change.pin)) {
        if (input->fed) return;  // the signal holds the pin
        for (auto& instance : instances_) instance->changePin(change.pin, StatusOneOff, 0, time);
        return;
    }
    for (auto& instance : instances_) instance->changePin(change.pin, StatusOneOff, change.word, time);
}

void LiveEngine::renderBlock(uint32_t offset, uint32_t count) noexcept {
    // The changes of this block, in order.
    std::size_t first = 0;
    while (first < changeCount_ && changes_[first].frame < offset) ++first;
    std::size_t last = first;
    while (last < changeCount_ && changes_[last].frame < offset + count) ++last;

    if (newer_) {
        // Split at every frame that carries a change: the newer generation
        // applies a change at once, so the call before it ends there.
        std::size_t next = first;
        for (uint32_t start = offset; start < offset + count;) {
            while (next < last && changes_[next].frame <= start) apply(changes_[next++].change, clock_ + start);
            const uint32_t end = next < last ? changes_[next].frame : offset + count;
            for (auto& instance : instances_) {
                instance->setClock(clock_ + start);
                instance->process(static_cast<int32_t>(start - offset), static_cast<int32_t>(end - start));
            }
            start = end;
        }
    } else {
        for (std::size_t c = first; c < last; ++c) apply(changes_[c].change, clock_ + changes_[c].frame);
        for (auto& instance : instances_) {
            instance->setClock(clock_ + offset);
            instance->process(0, static_cast<int32_t>(count));
        }
    }
}

void LiveEngine::endPeriod(uint32_t frames) noexcept {
    clock_ += frames;
    clearChanges();
}

// A quiet period: one block, nothing changed. The buffers need only
// checking, and each instance one call.
void LiveEngine::runQuiet(uint32_t frames) noexcept {
    for (Output& output : outputs_) {
        float* wanted = output.target != nullptr ? output.target : scratch_.data();
        if (output.bound == wanted) continue;
        (void)instances_[output.instance]->bindStream(output.pin, wanted);
        output.bound = wanted;
    }
    for (StreamInput& input : inputs_) {
        const bool fromSignal = input.fed && input.signal != nullptr;
        bindInput(input, fromSignal ? input.signal : input.buffer);
        if (!fromSignal && (input.level != input.filledLevel || frames > input.filledCount))
            fillInput(input, 0, frames);
    }
    quietFrames_ = frames;
    for (auto& instance : instances_) {
        instance->setClock(clock_);
        instance->process(0, static_cast<int32_t>(frames));
    }
}

void LiveEngine::processEach(uint32_t clock, uint32_t frames) noexcept {
    for (auto& instance : instances_) instance->processAt(clock, 0, static_cast<int32_t>(frames));
}

void LiveEngine::runPeriod(uint32_t frames) noexcept {
    if (frames == 0) {
        // Nothing to render: the changes wait for no one (they had no frame
        // to fall on).
        endPeriod(0);
        return;
    }
    const uint32_t block = std::min(block_, blockFrames_);
    if (changeCount_ == 0 && frames <= block) {
        runQuiet(frames);
        endPeriod(frames);
        return;
    }
    for (std::size_t c = 0; c < changeCount_; ++c)
        if (changes_[c].frame >= frames) changes_[c].frame = frames - 1;
    for (uint32_t offset = 0; offset < frames; offset += block) {
        const uint32_t count = std::min(block, frames - offset);
        prepareBlock(offset, count);
        renderBlock(offset, count);
    }
    endPeriod(frames);
}
