#include "module_driver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "load_error.h"
#include "engine/live/midi_note_pitch.h"

ModuleDriver::ModuleDriver(const SharedLibrary& library, float rate, int32_t blockSize)
    : library_(library), rate_(rate), blockSize_(std::max<int32_t>(1, blockSize)) {
    instance_ = RealtimeInstance::create(library_);
    layout_ = layoutPorts(instance_->pins());
    newer_ = instance_->kind() == PluginKind::Module;
    ports_.resize(layout_.ports.size());
    portOfPin_.assign(instance_->pins().size(), -1);
    scratch_.assign(static_cast<std::size_t>(blockSize_), 0.0f);
    changes_.resize(kMaxChangesPerPeriod);
    for (const LayoutPort& port : layout_.ports) {
        if (port.pin < 0) continue;
        portOfPin_[static_cast<std::size_t>(port.pin)] = static_cast<int32_t>(port.index);
        PortState& state = ports_[port.index];
        if (port.role == PortRole::StreamInput) {
            // On a cache line of its own, as a host's buffers usually are:
            // a vector kernel reads it in aligned steps.
            state.buffer.assign(static_cast<std::size_t>(blockSize_) + 16, 0.0f);
            const auto address = reinterpret_cast<uintptr_t>(state.buffer.data());
            state.data = state.buffer.data() + ((64 - address % 64) % 64) / sizeof(float);
        }
        if (port.isControl()) {
            state.slot = static_cast<int32_t>(controls_.size());
            controls_.push_back({nullptr, port.defaultValue, port.defaultValue, port.index});
        }
        if (port.role == PortRole::StreamInput) streamPorts_.push_back(port.index);
        if (port.role == PortRole::AudioOutput) outputPorts_.push_back(port.index);
    }
    for (ControlSlot& slot : controls_) slot.value = &slot.fallback;
    for (const LayoutPort& port : layout_.ports) {
        if (port.role != PortRole::StreamInput && port.role != PortRole::AudioOutput) continue;
        PortState& state = ports_[port.index];
        float* buffer = port.role == PortRole::StreamInput ? state.data : scratch_.data();
        if (!instance_->bindStream(port.pin, buffer))
            throw LoadError(library_.path(), "stream pin \"" + port.name + "\" takes no buffer (no bound variable)");
        state.bound = buffer;
    }
    instance_->setSampleRate(rate_);
    instance_->setBlockSize(blockSize_);
}

ModuleDriver::~ModuleDriver() {
    if (instance_) instance_->close();
}

void ModuleDriver::connect(uint32_t port, void* data) noexcept {
    if (layout_.midiPort && port == *layout_.midiPort) {
        midi_ = data;
        return;
    }
    if (port >= ports_.size()) return;
    const PortRole role = layout_.ports[port].role;
    if (layout_.ports[port].isControl()) {
        ControlSlot& slot = controls_[static_cast<std::size_t>(ports_[port].slot)];
        slot.value = data != nullptr ? static_cast<const float*>(data) : &slot.fallback;
    }
    if ((role == PortRole::AudioOutput || role == PortRole::StreamInput) && ports_[port].audio != data) {
        // A host may connect every port before every period; only a buffer
        // that moved needs the quiet period's checks again.
        ports_[port].audio = static_cast<float*>(data);
        quietFrames_ = 0;
    }
}

bool ModuleDriver::setCvMode(uint32_t port, bool cv) noexcept {
    if (port >= ports_.size() || layout_.ports[port].role != PortRole::StreamInput) return false;
    if (ports_[port].cv != cv) {
        cvChanged_ = true;
        quietFrames_ = 0;
    }
    ports_[port].cv = cv;
    return true;
}

bool ModuleDriver::cvMode(uint32_t port) const noexcept { return port < ports_.size() && ports_[port].cv; }

bool ModuleDriver::midiConnected() const noexcept { return midi_ != nullptr; }

int32_t ModuleDriver::wordOf(const LayoutPort& port, float value) const noexcept {
    if (port.role == PortRole::BoolInput) return value > 0.5f ? 1 : 0;
    if (!(value >= -2147483520.0f && value <= 2147483520.0f)) return static_cast<int32_t>(port.defaultValue);
    const auto word = static_cast<int32_t>(std::lround(value));
    if (port.role != PortRole::ListInput || port.points.empty()) return word;
    // A value between choices or past them: the nearest choice, so that the
    // module only ever sees the words it listed.
    const ScalePoint* nearest = &port.points.front();
    for (const ScalePoint& point : port.points)
        if (std::abs(point.value - word) < std::abs(nearest->value - word)) nearest = &point;
    return nearest->value;
}

// The gate pin's word: with a MIDI port connected, off while no note is
// held, else what its control port says; the control port alone without.
int32_t ModuleDriver::gateWord() const noexcept {
    const LayoutPort& port =
        layout_.ports[static_cast<std::size_t>(portOfPin_[static_cast<std::size_t>(layout_.gatePin)])];
    const int32_t word = wordOf(port, gatePortValue_);
    if (!midiConnected()) return word;
    return gateOpen_ ? word : (port.role == PortRole::BoolInput ? 0 : layout_.gateOff);
}

ModuleDriver::PortState* ModuleDriver::statePin(int32_t pin) noexcept {
    if (pin < 0 || static_cast<std::size_t>(pin) >= portOfPin_.size() || portOfPin_[static_cast<std::size_t>(pin)] < 0)
        return nullptr;
    return &ports_[static_cast<std::size_t>(portOfPin_[static_cast<std::size_t>(pin)])];
}

void ModuleDriver::open() {
    quietFrames_ = 0;
    if (opened_) {
        instance_->close();
        instance_ = RealtimeInstance::create(library_);
        for (const LayoutPort& port : layout_.ports)
            if (port.role == PortRole::StreamInput || port.role == PortRole::AudioOutput) {
                PortState& state = ports_[port.index];
                state.bound = port.role == PortRole::StreamInput ? state.data : scratch_.data();
                (void)instance_->bindStream(port.pin, state.bound);
            }
        instance_->setSampleRate(rate_);
        instance_->setBlockSize(blockSize_);
    }
    clock_ = 0;
    changeCount_ = 0;
    notes_.clear();
    groupOpen_ = false;
    gateOpen_ = false;
    instance_->setClock(clock_);
    for (const LayoutPort& port : layout_.ports) {
        if (!port.isControl()) continue;
        PortState& state = ports_[port.index];
        const float value = portValue(port);
        controls_[static_cast<std::size_t>(state.slot)].applied = value;
        if (port.role == PortRole::StreamInput) {
            state.level = port.levelOf(value);
            std::fill(state.data, state.data + blockSize_, state.level);
            state.filledLevel = state.level;
            state.filledCount = static_cast<uint32_t>(blockSize_);
            state.cvApplied = false;
            cvChanged_ = true;
        } else if (port.pin == layout_.gatePin) {
            gatePortValue_ = value;
        }
    }
    const auto startWord = [&](const LayoutPort& port) {
        return port.pin == layout_.gatePin
                   ? gateWord()
                   : wordOf(port, controls_[static_cast<std::size_t>(ports_[port.index].slot)].applied);
    };
    // The newer generation reads bound list values in place, even at open.
    for (const LayoutPort& port : layout_.ports)
        if (port.isControl() && port.role != PortRole::StreamInput) instance_->presetPin(port.pin, startWord(port));
    instance_->open();
    opened_ = true;
    for (const LayoutPort& port : layout_.ports) {
        if (!port.isControl()) continue;
        const bool stream = port.role == PortRole::StreamInput;
        instance_->changePin(port.pin, StatusStop, stream ? 0 : startWord(port), clock_);
    }
}

void ModuleDriver::activate() { open(); }

void ModuleDriver::addChange(const Change& change) noexcept {
    if (changeCount_ == changes_.size()) return;
    Change kept = change;
    // Kept in frame order: a host that sent its events out of order gets
    // them at the latest frame so far rather than out of turn.
    if (changeCount_ > 0 && kept.frame < changes_[changeCount_ - 1].frame)
        kept.frame = changes_[changeCount_ - 1].frame;
    changes_[changeCount_++] = kept;
}

void ModuleDriver::flushNotes() noexcept {
    if (!groupOpen_) return;
    groupOpen_ = false;
    // With no note left the pitch stays where it was.
    if (layout_.pitchPin >= 0 && notes_.any() && notes_.topNote() != groupKeyBefore_)
        addChange({groupFrame_, layout_.pitchPin, midiNotePitch(notes_.top()), 0});
    if (layout_.gatePin >= 0 && gateOpen_ != gateWasOpen_) addChange({groupFrame_, layout_.gatePin, 0.0f, gateWord()});
}

void ModuleDriver::note(uint32_t frame, bool on, int channel, int key) noexcept {
    quietFrames_ = 0;
    if (groupOpen_ && frame != groupFrame_) flushNotes();
    if (!groupOpen_) {
        groupOpen_ = true;
        groupFrame_ = frame;
        groupKeyBefore_ = notes_.topNote();
        gateWasOpen_ = gateOpen_;
    }
    if (on)
        notes_.press(channel, key);
    else
        notes_.release(channel, key);
    gateOpen_ = notes_.any();
}

void ModuleDriver::tempo(uint32_t frame, float bpm) noexcept {
    if (layout_.bpmPin < 0) return;
    quietFrames_ = 0;
    flushNotes();
    addChange({frame, layout_.bpmPin, bpm, 0});
}

void ModuleDriver::applyControl(ControlSlot& slot, float value) noexcept {
    const LayoutPort& port = layout_.ports[slot.port];
    if (std::isnan(value) && std::isnan(slot.applied)) return;
    slot.applied = value;
    if (port.role == PortRole::StreamInput && ports_[slot.port].cv) return;  // a signal, not a value
    if (port.pin == layout_.gatePin) gatePortValue_ = value;
    if (changeCount_ == changes_.size()) return;
    if (port.role == PortRole::StreamInput)
        changes_[changeCount_++] = {0, port.pin, port.levelOf(value), 0};
    else
        changes_[changeCount_++] = {0, port.pin, 0.0f, port.pin == layout_.gatePin ? gateWord() : wordOf(port, value)};
}

void ModuleDriver::readControls() noexcept {
    if (cvChanged_) {
        cvChanged_ = false;
        for (const uint32_t index : streamPorts_) {
            PortState& state = ports_[index];
            if (state.cv == state.cvApplied) continue;
            state.cvApplied = state.cv;
            // Patched at audio rate: the signal runs; back to a control:
            // one new value.
            instance_->changePin(layout_.ports[index].pin, state.cv ? StatusRun : StatusOneOff, 0, clock_);
            // Back to a control: its value applies anew.
            if (!state.cv) controls_[static_cast<std::size_t>(state.slot)].applied = std::nanf("");
        }
    }
    // Control ports apply before any event of the period: appended, then
    // turned to the front.
    const std::size_t events = changeCount_;
    for (ControlSlot& slot : controls_) {
        const float value = *slot.value;
        if (value != slot.applied) applyControl(slot, value);
    }
    if (changeCount_ > events)
        std::rotate(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(events),
                    changes_.begin() + static_cast<std::ptrdiff_t>(changeCount_));
}

void ModuleDriver::bind(PortState& state, int32_t pin, float* buffer) noexcept {
    if (state.bound == buffer) return;
    (void)instance_->bindStream(pin, buffer);
    state.bound = buffer;
}

void ModuleDriver::fillStream(PortState& state, int32_t pin, uint32_t offset, uint32_t count) noexcept {
    const auto inBlock = [&](const Change& change) {
        return change.pin == pin && change.frame >= offset && change.frame < offset + count;
    };
    const bool changes =
        changeCount_ > 0 &&
        std::any_of(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(changeCount_), inBlock);
    // Held still and already in the buffer: nothing to write.
    if (!changes && state.level == state.filledLevel && count <= state.filledCount) return;
    float* buffer = state.data;
    uint32_t from = 0;
    for (std::size_t c = 0; c < changeCount_; ++c) {
        if (!inBlock(changes_[c])) continue;
        const uint32_t at = changes_[c].frame - offset;
        std::fill(buffer + from, buffer + at, state.level);
        from = at;
        state.level = changes_[c].level;
    }
    std::fill(buffer + from, buffer + count, state.level);
    state.filledLevel = state.level;
    state.filledCount = from == 0 ? count : 0;
}

void ModuleDriver::renderBlock(uint32_t offset, uint32_t count) noexcept {
    quietFrames_ = 0;  // binds at offsets, refills the inputs
    for (const uint32_t index : outputPorts_) {
        PortState& state = ports_[index];
        bind(state, layout_.ports[index].pin, state.audio != nullptr ? state.audio + offset : scratch_.data());
    }
    for (const uint32_t index : streamPorts_) {
        PortState& state = ports_[index];
        const int32_t pin = layout_.ports[index].pin;
        if (state.cv && state.audio != nullptr) {
            bind(state, pin, state.audio + offset);
        } else {
            bind(state, pin, state.data);
            fillStream(state, pin, offset, count);
        }
    }
    // The changes of this block, in order.
    std::size_t first = 0;
    while (first < changeCount_ && changes_[first].frame < offset) ++first;
    std::size_t last = first;
    while (last < changeCount_ && changes_[last].frame < offset + count) ++last;

    const auto apply = [&](const Change& change) {
        const PortState* state = statePin(change.pin);
        const bool stream = state != nullptr && !state->buffer.empty();
        if (stream && state->cv) return;  // the port's signal holds the pin
        instance_->changePin(change.pin, StatusOneOff, stream ? 0 : change.word, clock_ + change.frame);
    };
    if (newer_) {
        // Split at every frame that carries a change: the newer generation
        // applies a change at once, so the call before it ends there.
        std::size_t next = first;
        for (uint32_t start = offset; start < offset + count;) {
            while (next < last && changes_[next].frame <= start) apply(changes_[next++]);
            const uint32_t end = next < last ? changes_[next].frame : offset + count;
            instance_->setClock(clock_ + start);
            instance_->process(static_cast<int32_t>(start - offset), static_cast<int32_t>(end - start));
            start = end;
        }
    } else {
        for (std::size_t c = first; c < last; ++c) apply(changes_[c]);
        instance_->setClock(clock_ + offset);
        instance_->process(0, static_cast<int32_t>(count));
    }
}

// A quiet period: one block, nothing changed. The buffers need only
// checking, and the module one call.
void ModuleDriver::renderQuiet(uint32_t frames) noexcept {
    for (const uint32_t index : outputPorts_) {
        PortState& state = ports_[index];
        float* wanted = state.audio != nullptr ? state.audio : scratch_.data();
        if (state.bound != wanted) bind(state, layout_.ports[index].pin, wanted);
    }
    for (const uint32_t index : streamPorts_) {
        PortState& state = ports_[index];
        if (state.cv && state.audio != nullptr) {
            if (state.bound != state.audio) bind(state, layout_.ports[index].pin, state.audio);
            continue;
        }
        if (state.bound != state.data) bind(state, layout_.ports[index].pin, state.data);
        if (state.level != state.filledLevel || frames > state.filledCount)
            fillStream(state, layout_.ports[index].pin, 0, frames);
    }
    quietFrames_ = frames;
    instance_->setClock(clock_);
    instance_->process(0, static_cast<int32_t>(frames));
}

// Compared bit for bit: equal bits leave readControls nothing to apply
// (a NaN as applied included); any other difference, -0 for 0 as well, is
// left to it.
bool ModuleDriver::controlsStill() const noexcept {
    for (const ControlSlot& slot : controls_)
        if (std::bit_cast<uint32_t>(*slot.value) != std::bit_cast<uint32_t>(slot.applied)) return false;
    return true;
}

void ModuleDriver::run(uint32_t frames) noexcept {
    // The common period, what runPeriod does for it without its steps:
    // opened, no event handed in, no port moved or switched, the buffers
    // checked by a quiet period at least this long (all in quietFrames_),
    // and every control as applied.
    if (frames > 0 && frames <= quietFrames_ && controlsStill()) {
        instance_->setClock(clock_);
        instance_->process(0, static_cast<int32_t>(frames));
        clock_ += frames;
        return;
    }
    runPeriod(frames);
}

void ModuleDriver::runPeriod(uint32_t frames) noexcept {
    if (!opened_) {
        // A host that runs before activate (LV2 forbids it): silence, and
        // the module is left alone until it is opened.
        changeCount_ = 0;
        for (const uint32_t index : outputPorts_)
            if (ports_[index].audio != nullptr) std::fill(ports_[index].audio, ports_[index].audio + frames, 0.0f);
        return;
    }
    flushNotes();
    if (frames == 0) {
        // Nothing to render: the events wait for no one (they had no frame
        // to fall on); control ports are read again next period.
        changeCount_ = 0;
        return;
    }
    for (std::size_t c = 0; c < changeCount_; ++c)
        if (changes_[c].frame >= frames) changes_[c].frame = frames - 1;
    readControls();
    const auto block = static_cast<uint32_t>(blockSize_);
    if (changeCount_ == 0 && frames <= block) {
        renderQuiet(frames);
        clock_ += frames;
        return;
    }
    for (uint32_t offset = 0; offset < frames; offset += block) renderBlock(offset, std::min(block, frames - offset));
    clock_ += frames;
    changeCount_ = 0;
}
