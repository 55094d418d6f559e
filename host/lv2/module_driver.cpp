#include "module_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "load_error.h"

ModuleDriver::ModuleDriver(const SharedLibrary& library, float rate, int32_t blockSize)
    : library_(library), rate_(rate), blockSize_(std::max<int32_t>(1, blockSize)) {
    std::vector<std::unique_ptr<RealtimeInstance>> instances;
    instances.push_back(RealtimeInstance::create(library_));
    engine_ = std::make_unique<LiveEngine>(std::move(instances), static_cast<uint32_t>(blockSize_));
    layout_ = layoutPorts(engine_->pins());
    ports_.resize(layout_.ports.size());
    portOfPin_.assign(engine_->pins().size(), -1);
    for (const LayoutPort& port : layout_.ports) {
        if (port.pin < 0) continue;
        portOfPin_[static_cast<std::size_t>(port.pin)] = static_cast<int32_t>(port.index);
        PortState& state = ports_[port.index];
        if (port.isControl()) {
            state.slot = static_cast<int32_t>(controls_.size());
            controls_.push_back({nullptr, port.defaultValue, port.defaultValue, port.index});
        }
        if (port.role == PortRole::StreamInput) streamPorts_.push_back(port.index);
        if (port.role == PortRole::AudioOutput) outputPorts_.push_back(port.index);
    }
    for (ControlSlot& slot : controls_) slot.value = &slot.fallback;
    for (const LayoutPort& port : layout_.ports) {
        const bool bound = port.role == PortRole::StreamInput   ? engine_->addStreamInput(port.pin, 0.0f)
                           : port.role == PortRole::AudioOutput ? engine_->bindOutput(0, port.pin, nullptr)
                                                                : true;
        if (!bound)
            throw LoadError(library_.path(), "stream pin \"" + port.name + "\" takes no buffer (no bound variable)");
    }
    engine_->setSampleRate(rate_);
    engine_->setBlockSize(blockSize_);
    notes_ = std::make_unique<NoteInput>(*engine_, layout_.pitchPin, layout_.gatePin);
}

ModuleDriver::~ModuleDriver() {
    if (engine_) engine_->closeAll();
}

void ModuleDriver::connect(uint32_t port, void* data) noexcept {
    if (layout_.midiPort && port == *layout_.midiPort) {
        if ((midi_ != nullptr) == (data != nullptr)) {
            midi_ = data;
            return;
        }
        const int32_t before = opened_ && layout_.gatePin >= 0 ? gateWord() : 0;
        midi_ = data;
        updateGateWords();
        // Back and forth between two periods: no move.
        if (opened_ && layout_.gatePin >= 0 && gateWord() != before) {
            gateMoved_ = !gateMoved_;
            settled_ = false;
        }
        return;
    }
    if (port >= ports_.size()) return;
    const PortRole role = layout_.ports[port].role;
    if (layout_.ports[port].isControl()) {
        ControlSlot& slot = controls_[static_cast<std::size_t>(ports_[port].slot)];
        slot.value = data != nullptr ? static_cast<const float*>(data) : &slot.fallback;
    }
    if (role == PortRole::AudioOutput || role == PortRole::StreamInput) ports_[port].audio = static_cast<float*>(data);
    if (role == PortRole::AudioOutput) engine_->setOutput(0, layout_.ports[port].pin, ports_[port].audio);
    if (role == PortRole::StreamInput && ports_[port].cv)
        engine_->setInputSignal(layout_.ports[port].pin, ports_[port].audio);
}

bool ModuleDriver::setCvMode(uint32_t port, bool cv) noexcept {
    if (port >= ports_.size() || layout_.ports[port].role != PortRole::StreamInput) return false;
    if (ports_[port].cv != cv) {
        cvChanged_ = true;
        settled_ = false;
    }
    ports_[port].cv = cv;
    // A control port's value reaches the module through the engine's buffer.
    engine_->setInputSignal(layout_.ports[port].pin, cv ? ports_[port].audio : nullptr);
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
    return notes_->gateOpen() ? word : (port.role == PortRole::BoolInput ? 0 : layout_.gateOff);
}

void ModuleDriver::updateGateWords() noexcept {
    if (layout_.gatePin < 0) return;
    const LayoutPort& port =
        layout_.ports[static_cast<std::size_t>(portOfPin_[static_cast<std::size_t>(layout_.gatePin)])];
    const int32_t word = wordOf(port, gatePortValue_);
    const int32_t off = port.role == PortRole::BoolInput ? 0 : layout_.gateOff;
    notes_->setGateWords(word, midiConnected() ? off : word);
}

void ModuleDriver::open() {
    if (opened_) {
        engine_->replaceInstance(0, RealtimeInstance::create(library_));
        engine_->setSampleRate(rate_);
        engine_->setBlockSize(blockSize_);
    }
    settled_ = false;
    engine_->setClock(0);
    engine_->clearChanges();
    notes_->clear();
    gateMoved_ = false;
    for (const LayoutPort& port : layout_.ports) {
        if (!port.isControl()) continue;
        PortState& state = ports_[port.index];
        const float value = portValue(port);
        controls_[static_cast<std::size_t>(state.slot)].applied = value;
        if (port.role == PortRole::StreamInput) {
            engine_->setInputLevel(port.pin, port.levelOf(value));
            state.cvApplied = false;
            cvChanged_ = true;
        } else if (port.pin == layout_.gatePin) {
            gatePortValue_ = value;
        }
    }
    updateGateWords();
    std::vector<StartValue> start;
    for (const LayoutPort& port : layout_.ports) {
        if (!port.isControl()) continue;
        const bool stream = port.role == PortRole::StreamInput;
        const int32_t word = stream ? 0
                             : port.pin == layout_.gatePin
                                 ? gateWord()
                                 : wordOf(port, controls_[static_cast<std::size_t>(ports_[port.index].slot)].applied);
        start.push_back({port.pin, word, stream});
    }
    engine_->open(start);
    opened_ = true;
}

void ModuleDriver::activate() { open(); }

void ModuleDriver::note(uint32_t frame, bool on, int channel, int key) noexcept {
    settled_ = false;
    notes_->note(frame, on, channel, key);
}

void ModuleDriver::tempo(uint32_t frame, float bpm) noexcept {
    if (layout_.bpmPin < 0) return;
    notes_->flush();
    (void)engine_->addChange(frame, {layout_.bpmPin, bpm, 0});
}

void ModuleDriver::applyControl(ControlSlot& slot, float value) noexcept {
    const LayoutPort& port = layout_.ports[slot.port];
    if (std::isnan(value) && std::isnan(slot.applied)) return;
    slot.applied = value;
    if (port.role == PortRole::StreamInput && ports_[slot.port].cv) return;  // a signal, not a value
    if (port.pin == layout_.gatePin) {
        gatePortValue_ = value;
        updateGateWords();
        // The gate's port moved too: its change has the word already.
        gateMoved_ = false;
    }
    if (port.role == PortRole::StreamInput)
        (void)engine_->addLeadingChange({port.pin, port.levelOf(value), 0});
    else
        (void)engine_->addLeadingChange(
            {port.pin, 0.0f, port.pin == layout_.gatePin ? gateWord() : wordOf(port, value)});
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
            engine_->setInputFed(layout_.ports[index].pin, state.cv);
            // Back to a control: its value applies anew.
            if (!state.cv) controls_[static_cast<std::size_t>(state.slot)].applied = std::nanf("");
        }
    }
    // Control ports apply before any event of the period.
    for (ControlSlot& slot : controls_) {
        const float value = *slot.value;
        if (value != slot.applied) applyControl(slot, value);
    }
    if (gateMoved_) {
        gateMoved_ = false;
        (void)engine_->addLeadingChange({layout_.gatePin, 0.0f, gateWord()});
    }
}

void ModuleDriver::run(uint32_t frames) noexcept {
    // The common period: what runPeriod does for it without its steps, as
    // nothing is waiting (settled_) and every control is as applied. The
    // engine takes it straight to the module when no buffer moved either.
    if (settled_ && controlsStill()) {
        engine_->run(frames);
        return;
    }
    runPeriod(frames);
}

void ModuleDriver::runPeriod(uint32_t frames) noexcept {
    if (!opened_) {
        // A host that runs before activate (LV2 forbids it): silence, and
        // the module is left alone until it is opened.
        engine_->clearChanges();
        for (const uint32_t index : outputPorts_)
            if (ports_[index].audio != nullptr) std::fill(ports_[index].audio, ports_[index].audio + frames, 0.0f);
        return;
    }
    notes_->flush();
    // With nothing to render, control ports are read again next period.
    if (frames > 0) readControls();
    engine_->run(frames);
    // Read, the controls and switches leave the next period nothing to do
    // first; a period of 0 frames read nothing.
    settled_ = frames > 0;
}
