// ModuleDriver: one module instance of either generation behind the LV2
// ports of its PortLayout, driven period by period from the host's audio
// thread.
//
// The instance is the play engine's RealtimeInstance (the host library's
// fixed callback policy), so nothing on the audio path allocates, locks or
// calls the system. Each period:
//   - control ports that moved since the last period apply at its first
//     frame (LV2's rule for control ports);
//   - notes and tempo changes, handed in before run() with their frames,
//     apply at those frames: the newer generation's process call is split
//     at each of them, the older generation gets them as time-stamped
//     events and one call per block;
//   - a period longer than the block size the module was opened with is
//     rendered in blocks of that size; a period of 0 frames renders nothing.
// The module's output pins write straight into the host's audio buffers,
// and a stream input in CV mode reads straight from the host's buffer: the
// wrapper adds no copy. A stream input shown as a control port is a buffer
// of the wrapper's, refilled only when its level changes.
// The common period (nothing handed in, no control moved, no buffer moved
// since a period checked them, at most a block) costs a compare a control
// port and the module's one process call, so that even a module as small
// as the tempo module spends its period in its own work.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "held_notes.h"
#include "engine/live/realtime_instance.h"
#include "port_layout.h"
#include "shared_library.h"

class ModuleDriver {
public:
    static constexpr std::size_t kMaxChangesPerPeriod = 1024;

    // Creates the instance, lays out its ports from its pins and tells it
    // the rate and block size. Throws LoadError as the host library does.
    ModuleDriver(const SharedLibrary& library, float rate, int32_t blockSize);
    ~ModuleDriver();
    ModuleDriver(const ModuleDriver&) = delete;
    ModuleDriver& operator=(const ModuleDriver&) = delete;

    const PortLayout& layout() const { return layout_; }
    int32_t blockSize() const { return blockSize_; }

    // ---- Any thread the host connects ports on ----
    void connect(uint32_t port, void* data) noexcept;
    // A morph port switched to lv2:CVPort (true) or back to a control port.
    bool setCvMode(uint32_t port, bool cv) noexcept;
    bool cvMode(uint32_t port) const noexcept;

    // ---- Instantiation thread ----
    // Opens the instance with the control ports' values (their defaults for
    // ports not connected) and one status per input, as a host does after
    // open. Closes and reopens an instance that ran before.
    void activate();
    void deactivate() noexcept {}

    // ---- Audio thread ----
    // Events of the coming period, in frame order, before run().
    void note(uint32_t frame, bool on, int channel, int key) noexcept;
    void tempo(uint32_t frame, float bpm) noexcept;
    void run(uint32_t frames) noexcept;
    // True when the MIDI port is connected (notes then drive the gate).
    bool midiConnected() const noexcept;

private:
    struct Change {
        uint32_t frame = 0;
        int32_t pin = 0;
        float level = 0.0f;  // stream inputs
        int32_t word = 0;    // the others
    };
    // A control port as run() reads it every period: laid out apart and
    // small, so that the common period (nothing moved) costs a load and a
    // compare a port.
    struct ControlSlot {
        const float* value = nullptr;  // the host's port, or `fallback` while not connected
        float fallback = 0.0f;         // the port's default
        float applied = 0.0f;          // the value last applied
        uint32_t port = 0;
    };
    struct PortState {
        int32_t slot = -1;       // control ports: their ControlSlot
        float* audio = nullptr;  // audio outputs, CV inputs
        bool cv = false;
        bool cvApplied = false;
        // Stream inputs shown as control ports: the wrapper's buffer,
        // holding `filledLevel` from sample 0 to `filledCount`.
        std::vector<float> buffer;
        float* data = nullptr;  // where in `buffer` the samples start
        float level = 0.0f;
        float filledLevel = 0.0f;
        uint32_t filledCount = 0;
        float* bound = nullptr;  // the buffer the module has now
    };

    void open();
    int32_t wordOf(const LayoutPort& port, float value) const noexcept;
    float portValue(const LayoutPort& port) const noexcept {
        return *controls_[static_cast<std::size_t>(ports_[port.index].slot)].value;
    }
    void applyControl(ControlSlot& slot, float value) noexcept;
    int32_t gateWord() const noexcept;
    void addChange(const Change& change) noexcept;
    void flushNotes() noexcept;
    void readControls() noexcept;
    bool controlsStill() const noexcept;
    void runPeriod(uint32_t frames) noexcept;  // any period: events, moved controls, checks
    void renderBlock(uint32_t offset, uint32_t count) noexcept;
    void renderQuiet(uint32_t frames) noexcept;
    void fillStream(PortState& state, int32_t pin, uint32_t offset, uint32_t count) noexcept;
    void bind(PortState& state, int32_t pin, float* buffer) noexcept;
    PortState* statePin(int32_t pin) noexcept;

    const SharedLibrary& library_;
    PortLayout layout_;
    float rate_;
    int32_t blockSize_;
    std::unique_ptr<RealtimeInstance> instance_;
    bool newer_ = true;
    bool opened_ = false;
    std::vector<PortState> ports_;
    std::vector<int32_t> portOfPin_;  // -1 for none
    // Port indices by what run() does with them.
    std::vector<ControlSlot> controls_;  // never resized after construction: slots point into it
    std::vector<uint32_t> streamPorts_, outputPorts_;
    bool cvChanged_ = false;  // a morph port changed type since the last period
    // The longest period that run() may hand straight to the module when
    // no control moved (at most the block size; 0 while not opened): every
    // output bound to its host buffer (or the scratch), every stream input
    // bound to its buffer and, shown as a control, filled for it, no event
    // waiting. 0 after anything that leaves a period more to do (an event
    // handed in, a port connected elsewhere, a type switched, a period
    // split, open), until a quiet period has checked the buffers again.
    uint32_t quietFrames_ = 0;
    std::vector<float> scratch_;  // the output of an unconnected port
    const void* midi_ = nullptr;

    std::vector<Change> changes_;  // capacity kMaxChangesPerPeriod, never grown on the audio thread
    std::size_t changeCount_ = 0;
    HeldNotes notes_;
    // The notes of one frame count together, as render reads a file: the
    // pitch and the gate change once, to what they are after all of them.
    bool groupOpen_ = false;
    uint32_t groupFrame_ = 0;
    int groupKeyBefore_ = -1;  // the note (HeldNotes::topNote) sounding as the group began
    bool gateOpen_ = false;
    bool gateWasOpen_ = false;
    float gatePortValue_ = 0.0f;
    uint32_t clock_ = 0;
};
