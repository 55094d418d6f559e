// TransportTempo: the tempo of the JACK transport, as it reaches a BPM pin.
//
// The timebase master publishes the position (bar, beat, tempo) for each
// period; every client of that period reads the same one. A tempo change
// therefore lands on the first frame of the period that carries it, and
// the pin gets it there. Without a timebase master (no BBT in the
// position) the pin keeps the value it has.
#pragma once

#include <jack/transport.h>

#include <optional>

class TransportTempo {
public:
    // The new tempo when this period's differs from the last one passed
    // on. Audio thread: jack_transport_query is real-time safe.
    std::optional<float> changed(jack_client_t* client) noexcept {
        jack_position_t position;
        (void)jack_transport_query(client, &position);
        if ((position.valid & JackPositionBBT) == 0) return std::nullopt;
        const auto tempo = static_cast<float>(position.beats_per_minute);
        if (known_ && tempo == last_) return std::nullopt;
        known_ = true;
        last_ = tempo;
        return tempo;
    }

private:
    bool known_ = false;
    float last_ = 0.0f;
};
