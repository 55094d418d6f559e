// ModuleDriver: one module instance of either generation behind the LV2
// ports of its PortLayout, driven period by period from the host's audio
// thread.
//
// The driver embeds the engine's LiveEngine, as `modhost play` does, and
// only turns LV2's ports into what the engine takes:
//   - control ports that moved since the last period apply at its first
//     frame (LV2's rule for control ports);
//   - notes and tempo changes, handed in before run() with their frames,
//     apply at those frames (the engine splits the newer generation's
//     process call at each of them, and hands the older generation
//     time-stamped events and one call per block);
//   - a period longer than the block size the module was opened with is
//     rendered in blocks of that size; a period of 0 frames renders nothing.
// The module's output pins write straight into the host's audio buffers,
// and a stream input in CV mode reads straight from the host's buffer: the
// wrapper adds no copy. A stream input shown as a control port reads the
// engine's buffer, refilled only when its level changes.
// The common period (nothing handed in, no control moved, no buffer moved
// since a period checked them, at most a block) costs a compare a control
// port and the module's one process call, so that even a module as small
// as the tempo module spends its period in its own work.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/live/live_engine.h"
#include "engine/live/note_input.h"
#include "port_layout.h"
#include "shared_library.h"

class ModuleDriver {
public:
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
    };

    void open();
    int32_t wordOf(const LayoutPort& port, float value) const noexcept;
    float portValue(const LayoutPort& port) const noexcept {
        return *controls_[static_cast<std::size_t>(ports_[port.index].slot)].value;
    }
    void applyControl(ControlSlot& slot, float value) noexcept;
    int32_t gateWord() const noexcept;
    // The gate's words as the note input hands them on: its control port's
    // word while a note is held; with a MIDI port connected, off while none is.
    void updateGateWords() noexcept;
    void readControls() noexcept;
    // Compared bit for bit: equal bits leave readControls nothing to apply
    // (a NaN as applied included); any other difference, -0 for 0 as well,
    // is left to it.
    bool controlsStill() const noexcept {
        for (const ControlSlot& slot : controls_)
            if (std::bit_cast<uint32_t>(*slot.value) != std::bit_cast<uint32_t>(slot.applied)) return false;
        return true;
    }
    void runPeriod(uint32_t frames) noexcept;  // any period: notes, switches, moved controls

    const SharedLibrary& library_;
    PortLayout layout_;
    float rate_;
    int32_t blockSize_;
    std::unique_ptr<LiveEngine> engine_;
    bool opened_ = false;
    std::vector<PortState> ports_;
    std::vector<int32_t> portOfPin_;  // -1 for none
    // Port indices by what run() does with them.
    std::vector<ControlSlot> controls_;  // never resized after construction: slots point into it
    std::vector<uint32_t> streamPorts_, outputPorts_;
    bool cvChanged_ = false;  // a morph port changed type since the last period
    const void* midi_ = nullptr;
    // The MIDI port was connected or let go after open and the gate's word
    // changed with it (a host may connect ports after activate, as Ardour
    // does): the gate takes its new word at the next period's first frame.
    bool gateMoved_ = false;
    // The last period left the next nothing to do before the engine runs it
    // but compare the controls: opened, read, and since then no note handed
    // in, no morph port switched, no gate moved by the MIDI port.
    bool settled_ = false;

    std::unique_ptr<NoteInput> notes_;
    float gatePortValue_ = 0.0f;
};
