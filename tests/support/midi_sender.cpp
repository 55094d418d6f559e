#include "midi_sender.h"

#include <jack/midiport.h>

MidiSender::MidiSender(const std::string& name) {
    client_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
    if (client_ == nullptr) return;
    port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &MidiSender::process, this);
    jack_activate(client_);
}

MidiSender::~MidiSender() {
    if (client_ == nullptr) return;
    jack_deactivate(client_);
    jack_client_close(client_);
}

bool MidiSender::connectTo(const std::string& destination) {
    return jack_connect(client_, portName().c_str(), destination.c_str()) == 0;
}

void MidiSender::send(std::vector<TimedMidi> messages) {
    messages_ = std::move(messages);
    armed_.store(true, std::memory_order_release);
}

int MidiSender::process(jack_nframes_t frames, void* self) noexcept {
    auto* me = static_cast<MidiSender*>(self);
    void* buffer = jack_port_get_buffer(me->port_, frames);
    jack_midi_clear_buffer(buffer);
    if (!me->armed_.load(std::memory_order_acquire)) return 0;
    const uint32_t start = jack_last_frame_time(me->client_);
    std::size_t next = me->next_.load(std::memory_order_relaxed);
    while (next < me->messages_.size() && me->messages_[next].frameTime - start < frames) {
        const TimedMidi& message = me->messages_[next];
        jack_midi_event_write(buffer, message.frameTime - start, message.bytes.data(), message.bytes.size());
        ++next;
    }
    me->next_.store(next, std::memory_order_release);
    return 0;
}
