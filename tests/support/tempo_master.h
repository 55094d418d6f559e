// TempoMaster: a JACK client of the test's own that is the transport's
// timebase master, rolls the transport and publishes the tempo the test
// sets. A tempo set between periods is published from the next period on.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <string>

class TempoMaster {
public:
    TempoMaster(const std::string& name, double tempo);
    ~TempoMaster();
    TempoMaster(const TempoMaster&) = delete;
    TempoMaster& operator=(const TempoMaster&) = delete;

    bool ok() const { return client_ != nullptr && master_; }
    void setTempo(double tempo) { tempo_.store(tempo, std::memory_order_release); }

private:
    static void timebase(jack_transport_state_t state, jack_nframes_t frames, jack_position_t* position, int moved,
                         void* self) noexcept;

    jack_client_t* client_ = nullptr;
    bool master_ = false;
    std::atomic<double> tempo_;
};
