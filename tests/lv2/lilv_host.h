// LilvHost: a small LV2 host for the tests, on lilv (Debian liblilv-dev), as
// the real hosts load plug-ins: it reads the bundles' Turtle, instantiates
// the plug-in with the features a test picks and runs it period by period
// with MIDI and transport events at their frames.
#pragma once

#include <lilv/lilv.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct HostFeatures {
    bool map = true;      // urid:map
    bool log = true;      // log:log, messages kept in LilvHost::messages
    int32_t block = 256;  // bufsz:nominalBlockLength (0: no options)
    // Not a feature but the host's way: each period's audio outputs in the
    // other of two buffers, as a host with a pool of buffers hands them out.
    bool moveBuffers = false;
};

struct TimedMidi {
    uint32_t frame = 0;
    uint8_t bytes[3] = {};
};

class LilvHost {
public:
    // Loads only the given bundle folders (and the LV2 vocabularies).
    explicit LilvHost(const std::vector<std::string>& bundles);
    ~LilvHost();
    LilvHost(const LilvHost&) = delete;
    LilvHost& operator=(const LilvHost&) = delete;

    const LilvPlugin* plugin(const std::string& uri) const;
    // Null when the plug-in refuses.
    bool instantiate(const std::string& uri, double rate, const HostFeatures& features);
    // Activates the instance before any port is connected, as Ardour does
    // (it connects a plug-in's audio and atom ports in each period's run).
    // Without it the first run() activates, after connecting every port.
    void activate();
    uint32_t portCount() const;
    std::string portSymbol(uint32_t port) const;
    // Control ports start at their defaults; `connectMidi` false leaves the
    // MIDI port unconnected.
    void setControl(const std::string& symbol, float value);
    // Switches a morph port to lv2:CVPort through the plug-in's options
    // interface and feeds it `signal` from then on (run() hands each
    // period its part). False when the plug-in refuses.
    bool setCv(const std::string& symbol, std::vector<float> signal);
    // Runs one period; events must lie in it. Returns the first audio
    // output's samples.
    std::vector<float> run(uint32_t frames, const std::vector<TimedMidi>& midi = {}, float bpm = 0.0f,
                           bool connectMidi = true);
    // run() in two halves: every buffer laid out and connected (this
    // allocates), then the plug-in's run alone (the host allocates
    // nothing), as often as wanted with the same events.
    void prepare(uint32_t frames, const std::vector<TimedMidi>& midi = {}, float bpm = 0.0f, bool connectMidi = true);
    void runPrepared();
    // The first audio output's samples of the last period run.
    std::vector<float> output() const;
    // The control value the plug-in reads on port `port`.
    float* control(uint32_t port);
    bool declares(const char* feature) const;  // an optional or required feature of the plug-in
    std::vector<std::string> messages;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
