// JackClient: our one connection to the JACK server, with the ports that
// carry the plug-in's pins.
//
// Opening never starts a server: a host program that silently spawns one
// would play into nowhere. Without a server the error says how to start one
// and ends the program with its own exit code. Xruns and a server that
// goes away are counted here (JACK tells us on its notification thread)
// and read by the control thread.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class JackClient {
public:
    // Throws CommandError(NoServer) when no server answers.
    explicit JackClient(const std::string& name);
    // Deactivates and closes.
    ~JackClient();
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    jack_client_t* get() const { return client_; }
    // The name the server gave us (ours, or ours with a suffix when taken).
    std::string name() const;
    float sampleRate() const;
    int32_t bufferSize() const;

    // Throw CommandError(PluginFailed) when the server refuses the port.
    jack_port_t* addAudioInput(const std::string& name);
    jack_port_t* addAudioOutput(const std::string& name);
    jack_port_t* addMidiInput(const std::string& name);

    // Before activate. The process callback runs on JACK's audio thread.
    void onProcess(JackProcessCallback callback, void* argument);
    void onBufferSize(JackBufferSizeCallback callback, void* argument);
    void onSampleRate(JackSampleRateCallback callback, void* argument);

    void activate();
    void deactivate();

    // Audio outputs to the hardware playback ports in turn, the MIDI input
    // from every hardware MIDI source. Returns how many connections were
    // made.
    int connectToHardware(const std::vector<jack_port_t*>& audioOutputs, jack_port_t* midiInput);

    // JACK's DSP load in percent (its own running average).
    float dspLoad() const;
    uint64_t xruns() const { return xruns_.load(std::memory_order_relaxed); }
    bool serverGone() const { return gone_.load(std::memory_order_acquire); }

private:
    static int countXrun(void* self) noexcept;
    static void serverShutdown(void* self) noexcept;
    jack_port_t* addPort(const std::string& name, const char* type, unsigned long flags);

    jack_client_t* client_ = nullptr;
    bool active_ = false;
    std::atomic<uint64_t> xruns_{0};
    std::atomic<bool> gone_{false};
};
