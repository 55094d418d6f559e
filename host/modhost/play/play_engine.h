// PlayEngine: the real-time process callback of `modhost play`: the
// engine's LiveEngine behind JACK ports, and what it needs laid out before
// it runs.
//
// Every period it: takes the pin changes queued by the control thread
// (frame 0), the transport tempo (frame 0) and the MIDI events (their own
// frames) into the live engine; feeds each stream input from its port when
// something is connected (else the engine holds the pin's level as it
// changes over the period); lets the engine run every instance over the
// period in one block (split at each change for the newer generation,
// time-stamped events for the older one); and sums each output pin over
// the instances into its port.
//
// Real-time rules on the audio thread: every buffer and table is
// allocated by the constructor, nothing is allocated, locked, logged or
// waited for; trouble is counted in atomics that the control thread
// reports. A control-thread change that the plug-in must see outside of
// processing (a new block size or sample rate) first holds the audio
// thread off with `suspended_`, waits until it is out of its period, and
// lets it go again.
#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/describe/pin_value.h"
#include "engine/live/change_queue.h"
#include "engine/live/live_engine.h"
#include "engine/live/midi_mapping.h"
#include "engine/live/realtime_instance.h"
#include "modhost/play/controller_option.h"
#include "modhost/play/transport_tempo.h"

struct PlaySetup {
    // Start values of input pins; the others start from their defaults.
    std::vector<std::pair<int32_t, PinValue>> initial;
    std::optional<int32_t> pitchPin;  // notes drive it (with a MIDI port)
    // Open (gateOpen) while a note is held, else closed (gateClosed); its
    // closed value belongs in `initial` too, so that it starts closed.
    std::optional<int32_t> gatePin;
    int32_t gateOpen = 1;
    int32_t gateClosed = 0;
    std::vector<ControllerSetting> controllers;
    std::optional<int32_t> tempoPin;  // the transport tempo drives it
};

// The ports, by pin, that the engine reads and writes.
struct PlayPorts {
    std::vector<std::pair<int32_t, jack_port_t*>> inputs;   // stream input pins
    std::vector<std::pair<int32_t, jack_port_t*>> outputs;  // stream output pins
    jack_port_t* midi = nullptr;
};

// What the audio thread counted, as the control thread reads it.
struct PlayCounters {
    uint64_t cycles = 0;
    uint64_t frames = 0;  // per instance
    // Steady-clock time in the process callback, summed over the periods:
    // the plug-in's own calls (pin changes, events and process calls of all
    // instances), and the whole callback, which is the plug-in's calls and
    // modhost's engine around them (queue, MIDI, inputs, outputs, mixing).
    uint64_t pluginNanoseconds = 0;
    uint64_t callbackNanoseconds = 0;
    uint64_t pluginWorstNanoseconds = 0;    // the longest period's plug-in calls
    uint64_t callbackWorstNanoseconds = 0;  // the longest callback

    int64_t firstFrame = -1;  // JACK frame time of the first period; -1 before
    uint64_t midiEvents = 0;
    uint64_t droppedChanges = 0;  // more changes in one period than the table holds
    uint64_t longPeriods = 0;     // periods longer than the buffers (silence)
    uint64_t sleepRequests = 0;
    uint64_t unknownRequests = 0;
};

class PlayEngine {
public:
    // The longest period the buffers hold; JACK's own limit.
    static constexpr uint32_t kMaxFrames = 8192;
    static constexpr std::size_t kMaxChangesPerPeriod = LiveEngine::kMaxChangesPerPeriod;
    static constexpr std::size_t kQueueCapacity = 1024;

    // Binds every stream pin of every instance to the engine's buffers.
    // Throws CommandError(PluginFailed) for a stream pin that takes none.
    PlayEngine(jack_client_t* client, std::vector<std::unique_ptr<RealtimeInstance>> instances, PlaySetup setup,
               PlayPorts ports);
    ~PlayEngine();
    PlayEngine(const PlayEngine&) = delete;
    PlayEngine& operator=(const PlayEngine&) = delete;

    // ---- Control thread ----
    // Sample rate, block size, start values, open, one status per input:
    // the sequence the renderer uses, so that play and render agree.
    void start(float rate, int32_t blockSize);
    // A change from the command line or standard input, from the next
    // period on. False when the queue is full.
    bool post(const PinChange& change) { return queue_.push(change); }
    void followBlockSize(int32_t size);
    void followSampleRate(float rate);
    // OpClose for every instance. The audio thread must be stopped.
    void closeAll();
    PlayCounters counters() const;
    std::size_t instanceCount() const { return engine_.instanceCount(); }
    const std::vector<PinInfo>& pins() const { return engine_.pins(); }

    // ---- Audio thread ----
    static int processEntry(jack_nframes_t frames, void* self) noexcept;
    static int bufferSizeEntry(jack_nframes_t frames, void* self) noexcept;
    static int sampleRateEntry(jack_nframes_t rate, void* self) noexcept;

private:
    // A stream input's port, and the copy of its signal the instances read
    // while something is connected to it.
    struct InputPort {
        int32_t pin = 0;
        jack_port_t* port = nullptr;
        std::vector<float> copy;
    };

    void process(uint32_t frames) noexcept;
    void silence(uint32_t frames) noexcept;
    void addChange(uint32_t frame, const PinChange& change) noexcept;
    void readMidi(uint32_t frames) noexcept;
    // The gate after a note, once per frame: notes released and struck on
    // one frame (legato) leave the last word standing.
    void gateChange(uint32_t frame, bool open) noexcept;
    void feedInputs(uint32_t frames) noexcept;
    void mixOutputs(uint32_t frames) noexcept;
    // Runs `work` while the audio thread stays out of the instances.
    template <class Work>
    void withAudioHeld(Work work);
    void startInstances();

    jack_client_t* client_;
    LiveEngine engine_;
    PlaySetup setup_;
    PlayPorts ports_;

    std::vector<InputPort> inputs_;
    // outputBuffers_[instance * outputs + output]
    std::vector<std::vector<float>> outputBuffers_;
    std::array<ControllerTarget, 128> controllerTargets_{};
    NoteStack notes_;
    float pitchNow_ = 0.0f;  // the pitch pin's level as the latest change left it
    // The latest note struck, for a release on the same frame: such a note
    // lasted no frame, and the pitch goes back to what it was before.
    int struckNote_ = -1;
    uint32_t struckAt_ = 0;  // its sample time
    float pitchBeforeStrike_ = 0.0f;
    TransportTempo tempo_;
    ChangeQueue<PinChange> queue_{kQueueCapacity};
    std::size_t gateChangeAt_ = 0;  // this period's latest gate change in the engine's list, + 1 (0: none yet)

    float rate_ = 0.0f;
    int32_t blockSize_ = 0;

    std::atomic<bool> suspended_{false};
    std::atomic<bool> inProcess_{false};
    std::atomic<uint64_t> cycles_{0};
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> pluginNanoseconds_{0};
    std::atomic<uint64_t> callbackNanoseconds_{0};
    std::atomic<uint64_t> pluginWorstNanoseconds_{0};
    std::atomic<uint64_t> callbackWorstNanoseconds_{0};
    std::atomic<int64_t> firstFrame_{-1};
    std::atomic<uint64_t> midiEvents_{0};
    std::atomic<uint64_t> droppedChanges_{0};
    std::atomic<uint64_t> longPeriods_{0};
};
