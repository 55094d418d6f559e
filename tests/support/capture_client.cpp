#include "capture_client.h"

#include <cstring>

CaptureClient::CaptureClient(const std::string& name, int channels, double seconds) {
    client_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
    if (client_ == nullptr) return;
    const auto capacity = static_cast<std::size_t>(seconds * jack_get_sample_rate(client_));
    for (int c = 0; c < channels; ++c) {
        ports_.push_back(jack_port_register(client_, ("in_" + std::to_string(c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsInput, 0));
        samples_.emplace_back();
        samples_.back().reserve(capacity);
    }
    periods_.reserve(capacity / 16 + 1);
    jack_set_process_callback(client_, &CaptureClient::process, this);
    active_ = jack_activate(client_) == 0;
}

CaptureClient::~CaptureClient() {
    stop();
    if (client_ != nullptr) jack_client_close(client_);
}

std::string CaptureClient::portName(int channel) const {
    return jack_port_name(ports_[static_cast<std::size_t>(channel)]);
}

bool CaptureClient::connectFrom(const std::string& source, int channel) {
    return jack_connect(client_, source.c_str(), portName(channel).c_str()) == 0;
}

void CaptureClient::stop() {
    if (!active_) return;
    active_ = false;
    jack_deactivate(client_);
}

int CaptureClient::process(jack_nframes_t frames, void* self) noexcept {
    auto* me = static_cast<CaptureClient*>(self);
    if (me->periods_.size() == me->periods_.capacity() ||
        me->samples_.front().size() + frames > me->samples_.front().capacity())
        return 0;  // full: the test asked for fewer seconds than it ran
    Period period;
    period.frameTime = jack_last_frame_time(me->client_);
    period.frames = frames;
    period.offset = me->samples_.front().size();
    jack_position_t position;
    jack_transport_query(me->client_, &position);
    if ((position.valid & JackPositionBBT) != 0) period.tempo = position.beats_per_minute;
    for (std::size_t c = 0; c < me->ports_.size(); ++c) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(me->ports_[c], frames));
        me->samples_[c].insert(me->samples_[c].end(), in, in + frames);  // within the reserved capacity
    }
    me->periods_.push_back(period);
    me->frames_.fetch_add(frames, std::memory_order_release);
    return 0;
}
