#include "modhost/commands/play_command.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <iostream>
#include <memory>
#include <thread>

#include "modhost/build_info.h"
#include "engine/exit_code.h"
#include "sandbox/library_file_check.h"
#include "modhost/commands/numeric_option.h"
#include "modhost/play/jack_client.h"
#include "modhost/play/play_engine.h"
#include "modhost/play/play_status.h"
#include "modhost/inputs/input_pins.h"
#include "engine/describe/plugin_description.h"
#include "shared_library.h"
#include "engine/bench/steady_clock_cost.h"

namespace {

struct PlayOptions {
    std::string library;
    std::vector<std::string> pins;
    bool midi = false;
    std::string gate;
    std::vector<std::string> controllers;
    bool transport = false;
    std::string instances = "1";  // as typed, read strictly (numeric_option.h) before any work
    std::string seconds = "0";
    std::string client = "modhost";
    bool connect = false;
    bool json = false;
};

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

const PinInfo& inputNamed(const std::vector<PinInfo>& pins, const std::string& name) {
    const auto found = findInputPinIndex(pins, name);
    if (!found) {
        std::string names;
        for (const PinInfo& pin : pins)
            if (pin.isInput()) names += (names.empty() ? "" : ", ") + pin.name;
        throw CommandError(ExitCode::Usage, "no input pin \"" + name + "\"; inputs: " + names);
    }
    return pins[static_cast<std::size_t>(*found)];
}

PinValue playValue(const PinInfo& pin, const std::string& text) {
    PinValue value = resolvePinValue(pin, text);
    if (value.ramp)
        throw CommandError(ExitCode::Usage, "pin \"" + pin.name +
                                                "\": a ramp needs a length, which a live run has not; give a "
                                                "constant (or patch a signal into the port)");
    return value;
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

int runPlay(const PlayOptions& options) {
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

    PlaySetup setup;
    for (const std::string& text : options.pins) {
        const PinSetting setting = parsePinSetting(text);
        const PinInfo& pin = inputNamed(pins, setting.pin);
        setup.initial.emplace_back(pin.index, playValue(pin, setting.value));
    }
    if (!options.controllers.empty() && !options.midi)
        throw CommandError(ExitCode::Usage, "--cc maps MIDI controllers: give --midi as well");
    for (const std::string& text : options.controllers) setup.controllers.push_back(parseControllerSetting(text, pins));
    if (!options.gate.empty()) {
        if (!options.midi)
            throw CommandError(ExitCode::Usage,
                               "--midi-gate opens a pin while a MIDI note is held: give --midi as well");
        const PinInfo& gate = inputNamed(pins, options.gate);
        if (gate.isStream()) throw CommandError(ExitCode::Usage, "--midi-gate " + options.gate + ": a stream pin");
        // The gate is that pin's one source.
        for (const std::string& text : options.pins)
            if (findInputPinIndex(pins, parsePinSetting(text).pin) == gate.index)
                throw CommandError(ExitCode::Usage, "--pin " + text + ": pin \"" + gate.name +
                                                        "\" is the MIDI gate (--midi-gate " + options.gate + ")");
        for (const ControllerSetting& controller : setup.controllers)
            if (controller.target.pin == gate.index)
                throw CommandError(ExitCode::Usage, "--cc " + std::to_string(controller.number) + "=" + options.gate +
                                                        ": pin \"" + gate.name + "\" is the MIDI gate (--midi-gate " +
                                                        options.gate + ")");
        const PinValue closed = resolvePinValue(gate, "0");
        setup.gatePin = gate.index;
        setup.gateOpen = resolvePinValue(gate, "1").word;
        setup.gateClosed = closed.word;
        setup.initial.emplace_back(gate.index, closed);  // closed until the first note
    }
    if (options.midi) {
        setup.pitchPin = findInputPinIndex(pins, "Pitch");
        if (setup.pitchPin && !pins[static_cast<std::size_t>(*setup.pitchPin)].isStream()) setup.pitchPin.reset();
        if (!setup.pitchPin) std::cerr << "modhost: the plug-in has no Pitch stream pin: MIDI notes are ignored\n";
    }
    if (options.transport) {
        setup.tempoPin = findInputPinIndex(pins, "BPM");
        if (!setup.tempoPin || !pins[static_cast<std::size_t>(*setup.tempoPin)].isStream())
            throw CommandError(ExitCode::Usage, "--transport drives a BPM stream pin, and the plug-in has none");
    }

    JackClient client(options.client);
    PlayPorts ports;
    PlayReport report;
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
    if (options.midi) {
        ports.midi = client.addMidiInput("midi_in");
        report.midiPort = client.name() + ":midi_in";
    }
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

    const auto target = static_cast<uint64_t>(std::llround(seconds * client.sampleRate()));
    const bool showStatus = isatty(STDERR_FILENO) != 0 && !options.json;
    LoadMeter load;
    LineReader lines;
    auto lastStatus = std::chrono::steady_clock::now();
    uint64_t reportedUnknown = 0;
    for (;;) {
        lines.poll(std::chrono::milliseconds(50), [&](const std::string& line) {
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
        });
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
    if (options.json)
        std::cout << withBuildInfo(reportJson(report)).dump(2) << "\n";
    else
        std::cout << summaryText(report);
    if (report.stoppedBy == "server") throw CommandError(ExitCode::NoServer, "the JACK server shut down");
    return 0;
}

}  // namespace

void addPlayCommand(CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<PlayOptions>();
    CLI::App* command =
        app.add_subcommand("play",
                           "Play a plug-in of either generation live, as a JACK client (audio ports, MIDI, "
                           "transport tempo)");
    command->add_option("LIB", options->library, "Plug-in library file (path)")->required();
    command->add_option("--pin", options->pins,
                        "Input pin value NAME=VALUE as for render (no ramps); a stream input keeps it while no port "
                        "is connected to it. Lines NAME=VALUE on standard input change pins while playing");
    command->add_flag("--midi", options->midi,
                      "A MIDI input port: notes drive Pitch (note 69 = 0.5, 0.1 per octave, last note has "
                      "priority), on the frame they arrive");
    command->add_option("--midi-gate", options->gate,
                        "List/bool input set to 1 while a MIDI note is held and to 0 otherwise, 0 from the start "
                        "(e.g. On/Off; needs --midi)");
    command->add_option("--cc", options->controllers,
                        "Map MIDI controller NUMBER to pin PIN (NUMBER=PIN): a list pin spreads 0..127 over its "
                        "choices, a bool is on from 64, an int takes the value, a stream 0..1 (needs --midi)");
    command->add_flag("--transport", options->transport, "The JACK transport's tempo drives the BPM pin");
    command
        ->add_option("--instances", options->instances,
                     "Instances side by side, 1 to 256; outputs are summed per pin and divided by the count")
        ->capture_default_str();
    command->add_option("--seconds", options->seconds, "Stop after this many seconds of audio, 0 to 1e7 (0: at Ctrl-C)")
        ->capture_default_str();
    command->add_option("--client", options->client, "JACK client name")->capture_default_str();
    command->add_flag("--connect", options->connect,
                      "Connect the outputs to the hardware playback ports and the MIDI input to hardware MIDI");
    command->add_flag("--json", options->json, "Print the end-of-run report as JSON on standard output");
    command->footer(std::string(exitCodeTable()) +
                    "\nThe JACK server is chosen by JACK_DEFAULT_SERVER; without a sound card start one with "
                    "`jackd -d dummy`.");
    command->callback([&run, options] { run = [options] { return runPlay(*options); }; });
}
