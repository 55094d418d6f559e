#include "modhost/play/play_engine.h"

#include <jack/midiport.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/exit_code.h"

PlayEngine::PlayEngine(jack_client_t* client, std::vector<std::unique_ptr<RealtimeInstance>> instances, PlaySetup setup,
                       PlayPorts ports)
    : client_(client), engine_(std::move(instances), kMaxFrames), setup_(std::move(setup)), ports_(std::move(ports)) {
    for (const ControllerSetting& controller : setup_.controllers)
        controllerTargets_[static_cast<std::size_t>(controller.number)] = controller.target;

    const std::vector<PinInfo>& pinList = pins();
    const auto noBuffer = [&](int32_t pin) {
        return CommandError(ExitCode::PluginFailed, "stream pin \"" + pinList[static_cast<std::size_t>(pin)].name +
                                                        "\" takes no buffer (no bound variable)");
    };
    for (const auto& [pin, port] : ports_.inputs) {
        float level = defaultPinValue(pinList[static_cast<std::size_t>(pin)]).from;
        for (const auto& [given, value] : setup_.initial)
            if (given == pin) level = value.from;
        if (setup_.pitchPin && *setup_.pitchPin == pin) pitchNow_ = level;
        inputs_.push_back({pin, port, std::vector<float>(kMaxFrames, 0.0f)});
        if (!engine_.addStreamInput(pin, level)) throw noBuffer(pin);
    }
    const std::size_t outputs = ports_.outputs.size();
    outputBuffers_.resize(engine_.instanceCount() * outputs);
    for (auto& buffer : outputBuffers_) buffer.assign(kMaxFrames, 0.0f);
    for (std::size_t i = 0; i < engine_.instanceCount(); ++i)
        for (std::size_t o = 0; o < outputs; ++o)
            if (!engine_.bindOutput(i, ports_.outputs[o].first, outputBuffers_[i * outputs + o].data()))
                throw noBuffer(ports_.outputs[o].first);
}

PlayEngine::~PlayEngine() { closeAll(); }

void PlayEngine::startInstances() {
    engine_.setSampleRate(rate_);
    engine_.setBlockSize(blockSize_);
    std::vector<StartValue> start;
    for (const PinInfo& pin : pins()) {
        if (!pin.isInput()) continue;
        PinValue value = defaultPinValue(pin);
        for (const auto& [given, set] : setup_.initial)
            if (given == pin.index) value = set;
        start.push_back({pin.index, value.word, pin.isStream()});
    }
    engine_.open(start);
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
        engine_.setBlockSize(size);
    });
}

void PlayEngine::followSampleRate(float rate) {
    if (rate == rate_) return;
    // A module derives its tables and steps from the rate at open: open
    // again, with every pin's status sent anew.
    withAudioHeld([&] {
        rate_ = rate;
        startInstances();
    });
}

void PlayEngine::closeAll() { engine_.closeAll(); }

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
    for (std::size_t i = 0; i < engine_.instanceCount(); ++i) {
        c.sleepRequests += engine_.instance(i).sleepRequests();
        c.unknownRequests += engine_.instance(i).unknownRequests();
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
    if (!engine_.addChange(frame, change)) droppedChanges_.fetch_add(1, std::memory_order_relaxed);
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
            struckAt_ = engine_.clock() + frame;
        } else if (kind == 0x80 || kind == 0x90) {
            pitch = notes_.noteOff(data1);
            if (data1 == struckNote_ && engine_.clock() + frame == struckAt_) {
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
    if (gateChangeAt_ > 0 && engine_.change(gateChangeAt_ - 1).frame == frame) {
        engine_.change(gateChangeAt_ - 1).change.word = word;
        return;
    }
    const std::size_t before = engine_.changeCount();
    addChange(frame, {*setup_.gatePin, 0.0f, word});
    if (engine_.changeCount() > before) gateChangeAt_ = engine_.changeCount();
}

void PlayEngine::feedInputs(uint32_t frames) noexcept {
    for (InputPort& input : inputs_) {
        const bool connected = jack_port_connected(input.port) > 0;
        if (connected) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(input.port, frames));
            std::memcpy(input.copy.data(), in, sizeof(float) * frames);
        }
        engine_.setInputSignal(input.pin, connected ? input.copy.data() : nullptr);
        // Patched: the signal runs. Unpatched: one new value.
        engine_.setInputFed(input.pin, connected);
    }
}

void PlayEngine::mixOutputs(uint32_t frames) noexcept {
    const std::size_t outputs = ports_.outputs.size();
    const std::size_t count = engine_.instanceCount();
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

    engine_.clearChanges();
    gateChangeAt_ = 0;
    PinChange queued;
    while (queue_.pop(queued)) {
        addChange(0, queued);
        if (setup_.pitchPin && queued.pin == *setup_.pitchPin) pitchNow_ = queued.level;
    }
    if (setup_.tempoPin)
        if (const auto tempo = tempo_.changed(client_)) addChange(0, {*setup_.tempoPin, *tempo, 0});
    if (ports_.midi != nullptr) readMidi(frames);

    feedInputs(frames);
    for (auto& buffer : outputBuffers_) std::memset(buffer.data(), 0, sizeof(float) * frames);
    // The period is one block: JACK's period is the block size.
    engine_.prepareBlock(0, frames);

    // The plug-in's calls only: the changes and blocks handed to every
    // instance, with nothing of modhost's between them but the engine's loop.
    const auto began = std::chrono::steady_clock::now();
    engine_.renderBlock(0, frames);
    const uint64_t plugin = nanosecondsBetween(began, std::chrono::steady_clock::now());
    pluginNanoseconds_.fetch_add(plugin, std::memory_order_relaxed);
    keepHighest(pluginWorstNanoseconds_, plugin);

    mixOutputs(frames);
    engine_.endPeriod(frames);
    frames_.fetch_add(frames, std::memory_order_relaxed);
    cycles_.fetch_add(1, std::memory_order_relaxed);
    const uint64_t callback = nanosecondsBetween(entered, std::chrono::steady_clock::now());
    callbackNanoseconds_.fetch_add(callback, std::memory_order_relaxed);
    keepHighest(callbackWorstNanoseconds_, callback);
}
