// MidiSender: a JACK client of the test's own with one MIDI output that
// sends a fixed list of messages, each on its JACK frame time.
#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct TimedMidi {
    uint32_t frameTime = 0;  // JACK frame time the message is sent on
    std::array<uint8_t, 3> bytes{};
};

class MidiSender {
public:
    explicit MidiSender(const std::string& name);
    ~MidiSender();
    MidiSender(const MidiSender&) = delete;
    MidiSender& operator=(const MidiSender&) = delete;

    bool ok() const { return client_ != nullptr; }
    std::string portName() const { return jack_port_name(port_); }
    bool connectTo(const std::string& destination);
    // Call once, before any message is due; sorted by frame time.
    void send(std::vector<TimedMidi> messages);
    // Messages sent so far.
    std::size_t sent() const { return next_.load(std::memory_order_acquire); }

private:
    static int process(jack_nframes_t frames, void* self) noexcept;

    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    std::vector<TimedMidi> messages_;
    std::atomic<bool> armed_{false};
    std::atomic<std::size_t> next_{0};
};
