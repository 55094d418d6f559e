#include "tempo_master.h"

TempoMaster::TempoMaster(const std::string& name, double tempo) : tempo_(tempo) {
    client_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
    if (client_ == nullptr) return;
    master_ = jack_set_timebase_callback(client_, 0, &TempoMaster::timebase, this) == 0;
    jack_activate(client_);
    jack_transport_start(client_);
}

TempoMaster::~TempoMaster() {
    if (client_ == nullptr) return;
    jack_transport_stop(client_);
    jack_release_timebase(client_);
    jack_deactivate(client_);
    jack_client_close(client_);
}

void TempoMaster::timebase(jack_transport_state_t, jack_nframes_t, jack_position_t* position, int,
                           void* self) noexcept {
    auto* me = static_cast<TempoMaster*>(self);
    // Bar and beat are not what the test is about: a steady 4/4 at bar 1.
    position->valid = static_cast<jack_position_bits_t>(position->valid | JackPositionBBT);
    position->bar = 1;
    position->beat = 1;
    position->tick = 0;
    position->bar_start_tick = 0.0;
    position->beats_per_bar = 4.0f;
    position->beat_type = 4.0f;
    position->ticks_per_beat = 1920.0;
    position->beats_per_minute = me->tempo_.load(std::memory_order_acquire);
}
