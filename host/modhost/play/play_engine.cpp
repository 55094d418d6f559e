#include "modhost/play/play_engine.h"

#include <jack/midiport.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/exit_code.h"

PlayEngine::PlayEngine(jack_client_t* client, std::vector<std::unique_ptr<RealtimeInstance>> instances, PlaySetup setup,
                       PlayPorts ports)
    : client_(client), instances_(std::move(instances)), setup_(std::move(setup)), ports_(std::move(ports)) {
    newer_ = instances_.front()->kind() == PluginKind::Module;
    changes_.resize(kMaxChangesPerPeriod);
    for (const ControllerSetting& controller : setup_.controllers)
        controllerTargets_[static_cast<std::size_t>(controller.number)] = controller.target;

    const std::vector<PinInfo>& pinList = pins();
    for (const auto& [pin, port] : ports_.inputs) {
        StreamInput input;
        input.pin = pin;
        input.port = port;
        input.buffer.assign(kMaxFrames, 0.0f);
        input.level = defaultPinValue(pinList[static_cast<std::size_t>(pin)]).from;
        for (const auto& [given, value] : setup_.initial)
            if (given == pin) input.level = value.from;
        inputs_.push_back(std::move(input));
    }
    if (setup_.pitchPin)
        if (const StreamInput* input = streamInput(*setup_.pitchPin)) pitchNow_ = input->level;
    outputBuffers_.resize(instances_.size() * ports_.outputs.size());
    for (auto& buffer : outputBuffers_) buffer.assign(kMaxFrames, 0.0f);

    for (std::size_t i = 0; i < instances_.size(); ++i) {
        for (StreamInput& input : inputs_)
            if (!instances_[i]->bindStream(input.pin, input.buffer.data()))
                throw CommandError(ExitCode::PluginFailed, "stream pin \"" +
                                                               pinList[static_cast<std::size_t>(input.pin)].name +
                                                               "\" takes no buffer (no bound variable)");
        for (std::size_t o = 0; o < ports_.outputs.size(); ++o)
            if (!instances_[i]->bindStream(ports_.outputs[o].first,
                                           outputBuffers_[i * ports_.outputs.size() + o].data()))
                throw CommandError(ExitCode::PluginFailed,
                                   "stream pin \"" + pinList[static_cast<std::size_t>(ports_.outputs[o].first)].name +
                                       "\" takes no buffer (no bound variable)");
    }
}

PlayEngine::~PlayEngine() { closeAll(); }

void PlayEngine::startInstances() {
    const std::vector<PinInfo>& pinList = pins();
    for (auto& instance : instances_) {
        instance->setClock(clock_);
        instance->setSampleRate(rate_);
        instance->setBlockSize(blockSize_);
        // The newer generation reads bound list values in place, even at open.
        for (const PinInfo& pin : pinList) {
            if (!pin.isInput() || pin.isStream()) continue;
            PinValue value = defaultPinValue(pin);
            for (const auto& [given, set] : setup_.initial)
                if (given == pin.index) value = set;
            instance->presetPin(pin.index, value.word);
        }
        instance->open();
        // One status per input, as a host sends for every connected pin
        // after open; nothing is patched into a stream input yet.
        for (const PinInfo& pin : pinList) {
            if (!pin.isInput()) continue;
            PinValue value = defaultPinValue(pin);
            for (const auto& [given, set] : setup_.initial)
                if (given == pin.index) value = set;
            instance->changePin(pin.index, StatusStop, pin.isStream() ? 0 : value.word, clock_);
        }
    }
}

void PlayEngine::start(float rate, int32_t blockSize) {
    rate_ = rate;
    blockSize_ = blockSize;
    startInstances();
}

template <class Work>
void PlayEngine::withAudioHeld(Work work) {
    suspended_.store(true, std::memory_order_seq_cst);
    while (inProcess_.load(std::memory_order_seq_cst)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    work();
    suspended_.store(false, std::memory_order_seq_cst);
}

void PlayEngine::followBlockSize(int32_t size) {
    if (size == blockSize_) return;
    withAudioHeld([&] {
        blockSize_ = size;
        for (auto& instance : instances_) instance->setBlockSize(size);
    });
}

void PlayEngine::followSampleRate(float rate) {
    if (rate == rate_) return;
    // A module derives its tables and steps from the rate at open: open
    // again, with every pin's status sent anew.
    withAudioHeld([&] {
        rate_ = rate;
        for (StreamInput& input : inputs_) input.connected = false;
        startInstances();
    });
}

void PlayEngine::closeAll() {
    for (auto& instance : instances_) instance->close();
}

PlayCounters PlayEngine::counters() const {
    PlayCounters c;
    c.cycles = cycles_.load(std::memory_order_relaxed);
    c.frames = frames_.load(std::memory_order_relaxed);
    c.pluginNanoseconds = pluginNanoseconds_.load(std::memory_order_relaxed);
    c.callbackNanoseconds = callbackNanoseconds_.load(std::memory_order_relaxed);
    c.pluginWorstNanoseconds = pluginWorstNanoseconds_.load(std::memory_order_relaxed);
    c.callbackWorstNanoseconds = callbackWorstNanoseconds_.load(std::memory_order_relaxed);
    c.firstFrame = firstFrame_.load(std::memory_order_relaxed);
    c.midiEvents = midiEvents_.load(std::memory_order_relaxed);
    c.droppedChanges = droppedChanges_.load(std::memory_order_relaxed);
    c.longPeriods = longPeriods_.load(std::memory_order_relaxed);
    for (const auto& instance : instances_) {
        c.sleepRequests += instance->sleepRequests();
        c.unknownRequests += instance->unknownRequests();
    }
    return c;
}

int PlayEngine::processEntry(jack_nframes_t frames, void* self) noexcept {
    auto* engine = static_cast<PlayEngine*>(self);
    engine->inProcess_.store(true, std::memory_order_seq_cst);
    if (engine->suspended_.load(std::memory_order_seq_cst) || frames > kMaxFrames) {
        if (frames > kMaxFrames) engine->longPeriods_.fetch_add(1, std::memory_order_relaxed);
        engine->silence(frames);
    } else {
        engine->process(frames);
    }
    engine->inProcess_.store(false, std::memory_order_seq_cst);
    return 0;
}

int PlayEngine::bufferSizeEntry(jack_nframes_t frames, void* self) noexcept {
    try {
        static_cast<PlayEngine*>(self)->followBlockSize(static_cast<int32_t>(frames));
    } catch (...) {
        return 1;
    }
    return 0;
}

int PlayEngine::sampleRateEntry(jack_nframes_t rate, void* self) noexcept {
    try {
        static_cast<PlayEngine*>(self)->followSampleRate(static_cast<float>(rate));
    } catch (...) {
        return 1;
    }
    return 0;
}

void PlayEngine::silence(uint32_t frames) noexcept {
    for (const auto& [pin, port] : ports_.outputs) {
        auto* out = static_cast<float*>(jack_port_get_buffer(port, frames));
        std::memset(out, 0, sizeof(float) * frames);
    }
}

void PlayEngine::addChange(uint32_t frame, const PinChange& change) noexcept {
    if (changeCount_ == changes_.size()) {
        droppedChanges_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Kept in frame order: a source that sent its events out of order is
    // applied at the latest frame so far rather than out of turn.
    if (changeCount_ > 0 && frame < changes_[changeCount_ - 1].frame) frame = changes_[changeCount_ - 1].frame;
    changes_[changeCount_++] = {frame, change};
}

void PlayEngine::readMidi(uint32_t frames) noexcept {
    void* buffer = jack_port_get_buffer(ports_.midi, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0 || event.size < 3) continue;
        midiEvents_.fetch_add(1, std::memory_order_relaxed);
        const uint32_t frame = event.time < frames ? event.time : frames - 1;
        const int kind = event.buffer[0] & 0xF0;  // every channel
        const int data1 = event.buffer[1] & 0x7F;
        const int data2 = event.buffer[2] & 0x7F;
        std::optional<float> pitch;
        const bool wasHeld = notes_.anyHeld();
        if (kind == 0x90 && data2 > 0) {
            pitchBeforeStrike_ = pitchNow_;
            pitch = notes_.noteOn(data1);
            struckNote_ = data1;
            struckAt_ = clock_ + frame;
        } else if (kind == 0x80 || kind == 0x90) {
            pitch = notes_.noteOff(data1);
            if (data1 == struckNote_ && clock_ + frame == struckAt_) {
                if (!pitch && !notes_.anyHeld()) pitch = pitchBeforeStrike_;
                struckNote_ = -1;
            }
        } else if (kind == 0xB0) {
            const ControllerTarget& target = controllerTargets_[static_cast<std::size_t>(data1)];
            if (target.pin >= 0) addChange(frame, controllerChange(target, data2));
        }
        if (pitch && setup_.pitchPin) {
            addChange(frame, {*setup_.pitchPin, *pitch, 0});
            pitchNow_ = *pitch;
        }
        if (setup_.gatePin && notes_.anyHeld() != wasHeld) gateChange(frame, notes_.anyHeld());
    }
}

void PlayEngine::gateChange(uint32_t frame, bool open) noexcept {
    const int32_t word = open ? setup_.gateOpen : setup_.gateClosed;
    if (gateChangeAt_ > 0 && changes_[gateChangeAt_ - 1].frame == frame) {
        changes_[gateChangeAt_ - 1].change.word = word;
        return;
    }
    const std::size_t before = changeCount_;
    addChange(frame, {*setup_.gatePin, 0.0f, word});
    if (changeCount_ > before) gateChangeAt_ = changeCount_;
}

PlayEngine::StreamInput* PlayEngine::streamInput(int32_t pin) noexcept {
    for (StreamInput& input : inputs_)
        if (input.pin == pin) return &input;
    return nullptr;
}

void PlayEngine::fillInputs(uint32_t frames) noexcept {
    for (StreamInput& input : inputs_) {
        const bool connected = jack_port_connected(input.port) > 0;
        if (connected) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(input.port, frames));
            std::memcpy(input.buffer.data(), in, sizeof(float) * frames);
        }
        // The level follows its changes even while a port feeds the pin,
        // so that it holds the latest value when the port goes.
        uint32_t from = 0;
        for (std::size_t c = 0; c < changeCount_; ++c) {
            if (changes_[c].change.pin != input.pin) continue;
            if (!connected)
                for (uint32_t f = from; f < changes_[c].frame; ++f) input.buffer[f] = input.level;
            from = changes_[c].frame;
            input.level = changes_[c].change.level;
        }
        if (!connected)
            for (uint32_t f = from; f < frames; ++f) input.buffer[f] = input.level;
        if (connected != input.connected) {
            input.connected = connected;
            // Patched: the signal runs. Unpatched: one new value.
            for (auto& instance : instances_)
                instance->changePin(input.pin, connected ? StatusRun : StatusOneOff, 0, clock_);
        }
    }
}

void PlayEngine::apply(const PinChange& change, uint32_t time) noexcept {
    if (const StreamInput* input = streamInput(change.pin)) {
        if (input->connected) return;  // the port's signal holds the pin
        for (auto& instance : instances_) instance->changePin(change.pin, StatusOneOff, 0, time);
        return;
    }
    for (auto& instance : instances_) instance->changePin(change.pin, StatusOneOff, change.word, time);
}

void PlayEngine::mixOutputs(uint32_t frames) noexcept {
    const std::size_t outputs = ports_.outputs.size();
    const std::size_t count = instances_.size();
    for (std::size_t o = 0; o < outputs; ++o) {
        auto* out = static_cast<float*>(jack_port_get_buffer(ports_.outputs[o].second, frames));
        if (count == 1) {
            std::memcpy(out, outputBuffers_[o].data(), sizeof(float) * frames);
            continue;
        }
        // Summed in double and divided: N equal instances give back exactly
        // the one instance's samples, so a load run still compares with the
        // offline render.
        for (uint32_t f = 0; f < frames; ++f) {
            double sum = 0.0;
            for (std::size_t i = 0; i < count; ++i) sum += outputBuffers_[i * outputs + o][f];
            out[f] = static_cast<float>(sum / static_cast<double>(count));
        }
    }
}

namespace {

uint64_t nanosecondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
}

// The audio thread is the only writer: no compare-and-swap loop needed.
void keepHighest(std::atomic<uint64_t>& highest, uint64_t value) {
    if (value > highest.load(std::memory_order_relaxed)) highest.store(value, std::memory_order_relaxed);
}

}  // namespace

void PlayEngine::process(uint32_t frames) noexcept {
    // steady_clock reads the clock through the vDSO: no system call. Four
    // reads a period, two of them around the plug-in's calls.
    const auto entered = std::chrono::steady_clock::now();
    if (firstFrame_.load(std::memory_order_relaxed) < 0)
        firstFrame_.store(static_cast<int64_t>(jack_last_frame_time(client_)), std::memory_order_relaxed);

    changeCount_ = 0;
    gateChangeAt_ = 0;
    PinChange queued;
    while (queue_.pop(queued)) {
        addChange(0, queued);
        if (setup_.pitchPin && queued.pin == *setup_.pitchPin) pitchNow_ = queued.level;
    }
    if (setup_.tempoPin)
        if (const auto tempo = tempo_.changed(client_)) addChange(0, {*setup_.tempoPin, *tempo, 0});
    if (ports_.midi != nullptr) readMidi(frames);

    fillInputs(frames);
    for (auto& buffer : outputBuffers_) std::memset(buffer.data(), 0, sizeof(float) * frames);

    // The plug-in's calls only: the changes and blocks handed to every
    // instance, with nothing of modhost's between them but the loop.
    const auto began = std::chrono::steady_clock::now();
    if (newer_) {
        // Split at every frame that carries a change: the newer generation
        // applies a change at once, so the call before it ends there.
        std::size_t next = 0;
        for (uint32_t start = 0; start < frames;) {
            while (next < changeCount_ && changes_[next].frame <= start) apply(changes_[next++].change, clock_ + start);
            const uint32_t end = next < changeCount_ ? changes_[next].frame : frames;
            for (auto& instance : instances_) {
                instance->setClock(clock_ + start);
                instance->process(static_cast<int32_t>(start), static_cast<int32_t>(end - start));
            }
            start = end;
        }
    } else {
        for (std::size_t c = 0; c < changeCount_; ++c) apply(changes_[c].change, clock_ + changes_[c].frame);
        for (auto& instance : instances_) {
            instance->setClock(clock_);
            instance->process(0, static_cast<int32_t>(frames));
        }
    }
    const uint64_t plugin = nanosecondsBetween(began, std::chrono::steady_clock::now());
    pluginNanoseconds_.fetch_add(plugin, std::memory_order_relaxed);
    keepHighest(pluginWorstNanoseconds_, plugin);

    mixOutputs(frames);
    clock_ += frames;
    frames_.fetch_add(frames, std::memory_order_relaxed);
    cycles_.fetch_add(1, std::memory_order_relaxed);
    const uint64_t callback = nanosecondsBetween(entered, std::chrono::steady_clock::now());
    callbackNanoseconds_.fetch_add(callback, std::memory_order_relaxed);
    keepHighest(callbackWorstNanoseconds_, callback);
}
