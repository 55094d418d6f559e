#include "modhost/play/play_session.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <iostream>
#include <memory>
#include <thread>

#include "engine/bench/steady_clock_cost.h"
#include "engine/describe/plugin_description.h"
#include "engine/exit_code.h"
#include "modhost/build_info.h"
#include "modhost/options/numeric_option.h"
#include "modhost/inputs/input_pins.h"
#include "modhost/play/jack_client.h"
#include "modhost/play/play_engine.h"
#include "modhost/play/play_setup.h"
#include "modhost/play/play_status.h"
#include "sandbox/library_file_check.h"
#include "shared_library.h"

namespace {

volatile std::sig_atomic_t stopSignal = 0;
void onStopSignal(int signal) { stopSignal = signal; }

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    // Restarted: a stop request must not break a conversation with the
    // server that is under way; the control loop sees the flag soon after.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// JACK port names carry the client name before a colon.
std::string portName(const std::string& pin) {
    std::string name = pin.empty() ? "pin" : pin;
    for (char& c : name)
        if (c == ':') c = '_';
    return name;
}

// Lines "NAME=VALUE" on standard input change pins while the plug-in plays.
class LineReader {
public:
    // Waits up to `timeout` for input; hands every complete line to `take`.
    template <class Take>
    void poll(std::chrono::milliseconds timeout, Take take) {
        if (done_) {
            std::this_thread::sleep_for(timeout);
            return;
        }
        pollfd descriptor{STDIN_FILENO, POLLIN, 0};
        if (::poll(&descriptor, 1, static_cast<int>(timeout.count())) <= 0) return;
        char chunk[512];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            done_ = true;
            return;
        }
        pending_.append(chunk, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) take(line);
        }
    }

private:
    bool done_ = false;
    std::string pending_;
};

// One port per stream pin and, with --midi, a MIDI input; their names go
// into the report.
PlayPorts addPorts(JackClient& client, const std::vector<PinInfo>& pins, bool midi, PlayReport& report) {
    PlayPorts ports;
    for (const PinInfo& pin : pins) {
        if (!pin.isStream()) continue;
        if (pin.isInput()) {
            ports.inputs.emplace_back(pin.index, client.addAudioInput(portName(pin.name)));
            report.inputPorts.push_back(client.name() + ":" + portName(pin.name));
        } else if (pin.isOutput()) {
            ports.outputs.emplace_back(pin.index, client.addAudioOutput(portName(pin.name)));
            report.outputPorts.push_back(client.name() + ":" + portName(pin.name));
        }
    }
    if (ports.outputs.empty()) throw CommandError(ExitCode::PluginFailed, "the plug-in has no output stream pin");
    if (midi) {
        ports.midi = client.addMidiInput("midi_in");
        report.midiPort = client.name() + ":midi_in";
    }
    return ports;
}

// A line from standard input, as a pin change from the next period on.
void takeLine(const std::string& line, PlayEngine& engine, const std::vector<PinInfo>& pins, PlayReport& report) {
    try {
        const PinSetting setting = parsePinSetting(line);
        const PinInfo& pin = inputNamed(pins, setting.pin);
        const PinValue value = playValue(pin, setting.value);
        if (!engine.post({pin.index, value.from, value.word}))
            ++report.rejectedChanges;
        else
            std::cerr << "modhost: " << pin.name << " = " << value.shown << "\n";
    } catch (const CommandError& e) {
        std::cerr << "modhost: " << e.what() << "\n";
    }
}

// The control loop: runs until `seconds` of audio are played (0: no end),
// a stop signal arrives or the server goes; says which in the report.
void playUntilStopped(PlayEngine& engine, JackClient& client, const std::vector<PinInfo>& pins, double seconds,
                      bool showStatus, LoadMeter& load, PlayReport& report) {
    const auto target = static_cast<uint64_t>(std::llround(seconds * client.sampleRate()));
    LineReader lines;
    auto lastStatus = std::chrono::steady_clock::now();
    uint64_t reportedUnknown = 0;
    for (;;) {
        lines.poll(std::chrono::milliseconds(50),
                   [&](const std::string& line) { takeLine(line, engine, pins, report); });
        report.counters = engine.counters();
        report.xruns = client.xruns();
        if (report.counters.cycles > 0) load.add(client.dspLoad());
        if (report.counters.unknownRequests > reportedUnknown) {
            std::cerr << "\nmodhost: the plug-in made " << report.counters.unknownRequests - reportedUnknown
                      << " request(s) modhost does not serve (answered 0)\n";
            reportedUnknown = report.counters.unknownRequests;
        }
        if (stopSignal != 0) {
            report.stoppedBy = "signal";
            break;
        }
        if (client.serverGone()) {
            report.stoppedBy = "server";
            break;
        }
        if (target > 0 && report.counters.frames >= target) {
            report.stoppedBy = "seconds";
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (showStatus && now - lastStatus >= std::chrono::seconds(1)) {
            std::cerr << "\r" << statusLine(report, client.dspLoad()) << std::flush;
            lastStatus = now;
        }
    }
    if (showStatus) std::cerr << "\n";
}

// Stops the audio, closes the instances and prints the report.
int reportPlay(PlayEngine& engine, JackClient& client, const LoadMeter& load, bool json, PlayReport& report) {
    client.deactivate();
    engine.closeAll();
    report.counters = engine.counters();
    report.xruns = client.xruns();
    if (!client.serverGone()) {
        report.sampleRate = client.sampleRate();
        report.period = client.bufferSize();
    }
    report.dspLoadMean = load.mean();
    report.clockReadNanoseconds = steadyClockReadNanoseconds();
    report.dspLoadMax = load.max();
    if (json)
        std::cout << withBuildInfo(reportJson(report)).dump(2) << "\n";
    else
        std::cout << summaryText(report);
    if (report.stoppedBy == "server") throw CommandError(ExitCode::NoServer, "the JACK server shut down");
    return 0;
}

}  // namespace

int playLive(const PlayOptions& options) {
    const auto instanceCount = static_cast<int>(parseIntegerOption("--instances", options.instances, 1, 256));
    const double seconds = parseRealOption("--seconds", options.seconds, 0.0, 1.0e7);
    // From the start: a stop request during setup still closes everything.
    catchStopSignals();
    // A real-time client runs the plug-in on JACK's own thread, in this
    // process: a Windows DLL, which runs only in its bridge, cannot play.
    checkLibraryFile(options.library);
    const SharedLibrary library = SharedLibrary::open(options.library);
    std::vector<std::unique_ptr<RealtimeInstance>> instances;
    for (int i = 0; i < instanceCount; ++i) instances.push_back(RealtimeInstance::create(library));
    const std::vector<PinInfo> pins = instances.front()->pins();
    const PluginKind kind = instances.front()->kind();
    PlaySetup setup = planPlay(options, pins);

    JackClient client(options.client);
    PlayReport report;
    PlayPorts ports = addPorts(client, pins, options.midi, report);
    std::vector<jack_port_t*> audioOutputs;
    for (const auto& [pin, port] : ports.outputs) audioOutputs.push_back(port);
    jack_port_t* midiPort = ports.midi;

    PlayEngine engine(client.get(), std::move(instances), std::move(setup), std::move(ports));
    // Whatever ends the run, JACK stops calling the engine before it goes.
    struct Deactivate {
        JackClient& client;
        ~Deactivate() { client.deactivate(); }
    } deactivateFirst{client};
    engine.start(client.sampleRate(), client.bufferSize());
    client.onProcess(&PlayEngine::processEntry, &engine);
    client.onBufferSize(&PlayEngine::bufferSizeEntry, &engine);
    client.onSampleRate(&PlayEngine::sampleRateEntry, &engine);

    report.sampleRate = client.sampleRate();
    report.period = client.bufferSize();
    report.library = options.library;
    report.generation = generationName(kind);
    report.client = client.name();
    report.instances = engine.instanceCount();

    client.activate();
    if (options.connect && client.connectToHardware(audioOutputs, midiPort) == 0)
        std::cerr << "modhost: --connect: no hardware ports to connect to\n";
    std::cerr << "modhost: playing " << options.library << " (" << report.generation << " generation) as JACK client \""
              << report.client << "\", " << engine.instanceCount() << " instance(s), "
              << (seconds > 0.0 ? "for " + numberText(seconds) + " s" : std::string("until Ctrl-C")) << "\n";

    LoadMeter load;
    playUntilStopped(engine, client, pins, seconds, isatty(STDERR_FILENO) != 0 && !options.json, load, report);
    return reportPlay(engine, client, load, options.json, report);
}
