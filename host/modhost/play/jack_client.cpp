#include "modhost/play/jack_client.h"

#include <jack/midiport.h>

#include <cstdio>
#include <sstream>

#include "engine/exit_code.h"

namespace {

void quiet(const char*) {}
void toStandardError(const char* message) { std::fprintf(stderr, "jack: %s\n", message); }

std::string serverName() {
    const char* name = std::getenv("JACK_DEFAULT_SERVER");
    return name != nullptr && *name != '\0' ? name : "default";
}

}  // namespace

JackClient::JackClient(const std::string& name) {
    // libjack reports a missing server at length on its own; we say it once.
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    jack_status_t status{};
    client_ = jack_client_open(name.c_str(), JackNoStartServer, &status);
    jack_set_error_function(toStandardError);
    if (client_ == nullptr) {
        std::ostringstream message;
        if ((status & (JackServerFailed | JackServerError)) != 0) {
            message << "no JACK server is running (server \"" << serverName()
                    << "\"); start one first, e.g. `jackd -d dummy` on a machine without sound hardware or "
                       "`jackd -d alsa` with a sound card (or run under PipeWire's JACK layer)";
        } else {
            message << "the JACK server refused the client \"" << name << "\" (status 0x" << std::hex
                    << static_cast<unsigned>(status) << ")";
        }
        throw CommandError(ExitCode::NoServer, message.str());
    }
    jack_set_xrun_callback(client_, &JackClient::countXrun, this);
    jack_on_shutdown(client_, &JackClient::serverShutdown, this);
}

JackClient::~JackClient() {
    deactivate();
    if (client_ != nullptr) jack_client_close(client_);
}

std::string JackClient::name() const { return jack_get_client_name(client_); }
float JackClient::sampleRate() const { return static_cast<float>(jack_get_sample_rate(client_)); }
int32_t JackClient::bufferSize() const { return static_cast<int32_t>(jack_get_buffer_size(client_)); }

jack_port_t* JackClient::addPort(const std::string& name, const char* type, unsigned long flags) {
    jack_port_t* port = jack_port_register(client_, name.c_str(), type, flags, 0);
    if (port == nullptr)
        throw CommandError(ExitCode::PluginFailed, "the JACK server refused the port \"" + name + "\"");
    return port;
}

jack_port_t* JackClient::addAudioInput(const std::string& name) {
    return addPort(name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
}
jack_port_t* JackClient::addAudioOutput(const std::string& name) {
    return addPort(name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
}
jack_port_t* JackClient::addMidiInput(const std::string& name) {
    return addPort(name, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
}

void JackClient::onProcess(JackProcessCallback callback, void* argument) {
    jack_set_process_callback(client_, callback, argument);
}
void JackClient::onBufferSize(JackBufferSizeCallback callback, void* argument) {
    jack_set_buffer_size_callback(client_, callback, argument);
}
void JackClient::onSampleRate(JackSampleRateCallback callback, void* argument) {
    jack_set_sample_rate_callback(client_, callback, argument);
}

void JackClient::activate() {
    if (jack_activate(client_) != 0) throw CommandError(ExitCode::NoServer, "the JACK server did not activate us");
    active_ = true;
}

void JackClient::deactivate() {
    if (!active_) return;
    active_ = false;
    if (!serverGone()) jack_deactivate(client_);
}

int JackClient::connectToHardware(const std::vector<jack_port_t*>& audioOutputs, jack_port_t* midiInput) {
    int made = 0;
    if (const char** playback =
            jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput)) {
        std::size_t count = 0;
        while (playback[count] != nullptr) ++count;
        for (std::size_t i = 0; count > 0 && i < audioOutputs.size(); ++i)
            made += jack_connect(client_, jack_port_name(audioOutputs[i]), playback[i % count]) == 0 ? 1 : 0;
        jack_free(playback);
    }
    if (midiInput != nullptr) {
        if (const char** sources =
                jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsPhysical | JackPortIsOutput)) {
            for (std::size_t i = 0; sources[i] != nullptr; ++i)
                made += jack_connect(client_, sources[i], jack_port_name(midiInput)) == 0 ? 1 : 0;
            jack_free(sources);
        }
    }
    return made;
}

float JackClient::dspLoad() const { return jack_cpu_load(client_); }

int JackClient::countXrun(void* self) noexcept {
    static_cast<JackClient*>(self)->xruns_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void JackClient::serverShutdown(void* self) noexcept {
    static_cast<JackClient*>(self)->gone_.store(true, std::memory_order_release);
}
