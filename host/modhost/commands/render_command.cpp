#include "modhost/commands/render_command.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <cctype>
#include <set>
#include <span>
#include <sstream>

#include "sandbox/job_site.h"
#include "sandbox/sandboxed_render.h"
#include "modhost/report/documented_ranges.h"
#include "engine/exit_code.h"
#include "sandbox/child_process.h"
#include "sandbox/isolated_command.h"
#include "modhost/options/numeric_option.h"
#include "modhost/output/output_level.h"
#include "modhost/output/output_rescale.h"
#include "modhost/output/output_target.h"
#include "modhost/output/sample_audit.h"
#include "modhost/output/sample_gain.h"
#include "modhost/output/wav_stream.h"
#include "modhost/inputs/render_inputs.h"
#include "engine/describe/plugin_description.h"
#include "modhost/terminal/progress_bar.h"
#include "modhost/report/render_summary.h"
#include "engine/render/renderer.h"

namespace {

struct RenderOptions {
    std::string library;
    std::string output;
    std::string seconds = "2";
    std::string rate = "44100";
    std::string block = "256";
    std::string timeout = "10";
    std::vector<std::string> pins;
    std::vector<std::string> changes;
    bool overwrite = false;
    std::string gain;       // --gain, "" when not given
    std::string normalize;  // --normalize: "" when not given, "true" without a level
    RenderInputOptions inputs;
};

// The numeric options, read strictly (numeric_option.h).
struct RenderNumbers {
    double seconds = 0.0;
    int rate = 0;
    int block = 0;
    double timeout = 0.0;
    int64_t frames = 0;
    OutputLevel level;
};

RenderNumbers readNumbers(const RenderOptions& options) {
    RenderNumbers n;
    n.seconds = parseRealOption("--seconds", options.seconds, 0.0, 3600.0);
    n.rate = static_cast<int>(parseIntegerOption("--rate", options.rate, 1000, 768000));
    n.block = static_cast<int>(parseIntegerOption("--block", options.block, 1, 16384));
    n.timeout = parseRealOption("--timeout", options.timeout, 0.0, 86400.0);
    n.frames = std::llround(n.seconds * n.rate);
    if (!options.gain.empty()) n.level.gainDb = parseRealOption("--gain", options.gain, -100.0, 100.0);
    // A bare flag reads "true": full scale.
    if (!options.normalize.empty())
        n.level.normalizeDb =
            options.normalize == "true" ? 0.0 : parseRealOption("--normalize", options.normalize, -100.0, 0.0);
    return n;
}

// Runs `read` and puts the option and its text in front of a usage error
// it raises ("--pin \"Pitch=1e40\": ...").
template <typename Read>
void readingOption(const char* option, const std::string& text, Read read) {
    try {
        read();
    } catch (const CommandError& e) {
        if (e.code() != ExitCode::Usage) throw;
        std::string why = e.what();
        const std::string quoted = "\"" + text + "\": ";
        if (why.rfind(quoted, 0) == 0) why.erase(0, quoted.size());
        throw CommandError(ExitCode::Usage, std::string(option) + " " + quoted + why);
    }
}

const PinInfo& pinNamed(const std::vector<PinInfo>& pins, const std::string& name) {
    PluginDescription lookup;
    lookup.pins = pins;
    const auto found = lookup.findPin(name);
    if (!found) {
        std::string names;
        for (const PinInfo& pin : pins)
            if (pin.isInput()) names += (names.empty() ? "" : ", ") + pin.name;
        throw CommandError(ExitCode::Usage, "no pin \"" + name + "\"; inputs: " + names);
    }
    return pins[*found];
}

// What the pins get: --pin settings at the start, --at changes later.
RenderRequest buildRequest(const RenderOptions& options, const RenderNumbers& n, const std::vector<PinInfo>& pins) {
    RenderRequest request;
    request.sampleRate = static_cast<float>(n.rate);
    request.blockSize = n.block;
    request.frames = n.frames;
    for (const std::string& text : options.pins) {
        readingOption("--pin", text, [&] {
            const PinSetting setting = parsePinSetting(text);
            const PinInfo& pin = pinNamed(pins, setting.pin);
            request.initial.emplace_back(pin.index, resolvePinValue(pin, setting.value));
        });
    }
    for (const std::string& text : options.changes) {
        readingOption("--at", text, [&] {
            const TimedSetting timed = parseTimedSetting(text);
            const PinInfo& pin = pinNamed(pins, timed.setting.pin);
            // Compared in seconds first: a huge time has no sample number.
            const int64_t time = timed.seconds < n.seconds ? std::llround(timed.seconds * n.rate) : n.frames;
            if (time >= request.frames)
                throw CommandError(ExitCode::Usage,
                                   "lies at or after the end of the render (" + numberText(n.seconds) + " s)");
            request.changes.push_back({time, pin.index, resolvePinValue(pin, timed.setting.value)});
        });
    }
    return request;
}

// A stream level that came with a name of its own (a MIDI note, "A4
// (0.5)"), which says more than its number in volts.
bool namedLevel(const PinValue& value) {
    return !value.ramp && !value.shown.empty() && std::isalpha(static_cast<unsigned char>(value.shown[0]));
}

std::set<int32_t> pinsGiven(const RenderRequest& request) {
    std::set<int32_t> given;
    for (const auto& [pin, value] : request.initial) given.insert(pin);
    return given;
}

// The request for the plug-in's `pins`, and the summary of it on standard
// error before the render starts.
RenderRequest prepareRender(const RenderOptions& options, const RenderNumbers& n, const PluginDescription& description,
                            const std::vector<PinInfo>& pins) {
    RenderRequest request = buildRequest(options, n, pins);
    request.documentedRanges = documentedRanges(description);
    const std::vector<std::string> inputLines = applyRenderInputs(options.inputs, pins, n.rate, request);

    bool outputs = false;
    for (const PinInfo& pin : pins) outputs = outputs || (pin.isStream() && pin.isOutput());
    if (!outputs) throw CommandError(ExitCode::PluginFailed, "the plug-in has no output stream pin");

    std::cerr << "modhost: rendering " << options.library << " (" << generationName(description.kind)
              << " generation): " << numberText(n.seconds) << " s at " << n.rate << " Hz in blocks of " << n.block
              << "\n";
    printPinSummary(std::cerr, pins, request, pinsGiven(request));
    for (const std::string& line : inputLines) std::cerr << "  " << line << "\n";
    // A timeline or a MIDI file may bring thousands of changes.
    constexpr std::size_t kChangesShown = 20;
    if (request.changes.size() > kChangesShown)
        std::cerr << "  " << request.changes.size() << " changes; the first " << kChangesShown << ":\n";
    for (const auto& change : std::span(request.changes).first(std::min(kChangesShown, request.changes.size()))) {
        const PinInfo& pin = pins[static_cast<std::size_t>(change.pin)];
        std::cerr << "  at sample " << change.time << ": " << pin.name << " = "
                  << (pin.isStream() && !namedLevel(change.value) ? streamValueText(change.value) : change.value.shown)
                  << "\n";
    }
    return request;
}

// Runs the timeline into the output (`render` drives the plug-in, here or
// in a bridge, into the sink it is given) and says what was written.
using TimelineRun = std::function<RenderResult(const RenderProgress& progress, SampleSink& sink)>;
CommandReply renderInto(const RenderNumbers& n, const OutputTarget& target, const std::vector<PinInfo>& pins,
                        const RenderRequest& request, const TimelineRun& render) {
    std::vector<std::string> channelNames;
    for (const PinInfo& pin : pins)
        if (pin.isStream() && pin.isOutput()) channelNames.push_back(pin.name);
    const int channels = static_cast<int>(channelNames.size());
    const int64_t samples = n.frames * channels;
    // Normalized onto a stream, the render waits in a scratch file for its
    // second pass (output_rescale.h).
    std::optional<ScratchFile> scratch;
    if (n.level.normalizeDb && !target.replacesWhole())
        scratch.emplace(static_cast<int64_t>(floatWavHeader(channels, n.rate, n.frames).size()) + samples * 4);
    const int renderedInto = scratch ? scratch->fd() : target.fd();
    WavStream wav(renderedInto, target.name(), channels, n.rate, n.frames);
    target.checkRoom(wav.totalBytes());
    SampleAudit audit(wav, channelNames.size());
    std::optional<SampleGain> gain;
    if (n.level.gainDb) gain.emplace(audit, channelNames.size(), gainFactor(*n.level.gainDb));
    SampleSink& sink = gain ? static_cast<SampleSink&>(*gain) : audit;
    ProgressBar bar("rendering");
    const RenderResult result = render([&bar](int64_t done, int64_t total) { bar.update(done, total); }, sink);
    bar.finish();
    sink.finish();

    std::vector<SampleAudit::Channel> written = audit.channels();
    std::string level;
    if (n.level.gainDb) level = ", gain " + decibelText(*n.level.gainDb);
    if (n.level.normalizeDb) {
        float peak = 0.0f;
        for (const SampleAudit::Channel& channel : written) peak = std::max(peak, channel.peak);
        const float factor = normalizingFactor(peak, *n.level.normalizeDb);
        rescaleWav(renderedInto, target.fd(), target.name(), wav.headerBytes(), samples, factor);
        // Scaling by a positive factor keeps the order of magnitudes, so
        // each peak is where it was, times the factor (as its samples were).
        for (SampleAudit::Channel& channel : written) channel.peak *= factor;
        level = peak > 0.0f ? ", normalized to " + numberText(*n.level.normalizeDb) + " dBFS (gain " +
                                  decibelText(20.0 * std::log10(static_cast<double>(factor))) + ")"
                            : ", silent: nothing to normalize";
    }
    printRenderWarnings(std::cerr, pins, request, result, written, n.rate);
    float peak = 0.0f;
    for (const SampleAudit::Channel& channel : written) peak = std::max(peak, channel.peak);

    std::ostringstream names;
    for (std::size_t c = 0; c < result.channelNames.size(); ++c)
        names << (c == 0 ? "" : ", ") << result.channelNames[c];
    CommandReply reply;
    reply.out = target.name() + ": " + std::to_string(channels) + " channel(s) (" + names.str() + "), " +
                std::to_string(n.frames) + " frames at " + std::to_string(n.rate) + " Hz, 32-bit float" +
                (needsRf64(channels, n.frames) ? ", RF64 (over 4 GiB)" : "") + level + ", peak " + peakText(peak) +
                "\n";
    return reply;
}

// Described and rendered where the plug-in's code runs (sandbox/job_site.h),
// which isolates it; the output is written here.
CommandReply renderPlugin(const JobSite& where, const RenderOptions& options, const RenderNumbers& n,
                          const OutputTarget& target) {
    const PluginDescription description = describeIn(where, n.timeout);
    const RenderRequest request = prepareRender(options, n, description, description.pins);
    std::size_t channels = 0;
    for (const PinInfo& pin : description.pins) channels += pin.isStream() && pin.isOutput() ? 1 : 0;
    return renderInto(n, target, description.pins, request, [&](const RenderProgress& progress, SampleSink& sink) {
        return renderIn(where, request, channels, n.timeout, progress, sink);
    });
}

int runRender(const RenderOptions& options) {
    const RenderNumbers numbers = readNumbers(options);
    checkRenderInputOptions(options.inputs);
    const JobSite where = jobSiteFor(options.library);
    // A closed reader of standard output or a pipe is a write error to
    // report, not a signal that ends the render without a word.
    signal(SIGPIPE, SIG_IGN);
    OutputTarget target(options.output, options.overwrite);
    // Stopped half way (Ctrl-C), the half-written temporary goes too.
    removeOnStop(target.temporaryPath());
    const CommandReply reply = guardedReply([&] { return renderPlugin(where, options, numbers, target); });
    removeOnStop("");
    if (reply.code != 0) {
        target.abandon();
        return printFailure(reply);
    }
    target.commit();
    // With the WAV on standard output, the summary goes with the diagnostics.
    (target.toStandardOutput() ? std::cerr : std::cout) << reply.out;
    return 0;
}

}  // namespace

void addRenderCommand(CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<RenderOptions>();
    CLI::App* command = app.add_subcommand("render", "Render a plug-in of either generation to a float WAV file");
    command->add_option("LIB", options->library, "Plug-in library file (path)")->required();
    command
        ->add_option("-o,--output", options->output,
                     "WAV file to write (one channel per output stream pin); - for standard output. A device or "
                     "pipe is written through (/dev/null, a FIFO, /dev/stdout, >(...)); a regular file is written "
                     "whole under a temporary name and then renamed into place")
        ->required();
    command->add_option("--seconds", options->seconds, "Length of the render in seconds, 0 to 3600")
        ->capture_default_str();
    command->add_option("--rate", options->rate, "Sample rate in Hz, 1000 to 768000")->capture_default_str();
    command->add_option("--block", options->block, "Block size in samples, 1 to 16384")->capture_default_str();
    command
        ->add_option("--timeout", options->timeout,
                     "Seconds one call into the plug-in may take before it counts as hung (0: no limit)")
        ->capture_default_str();
    command->add_option("--pin", options->pins,
                        "Input pin value NAME=VALUE: a number (stream; 5V for volts), ramp:FROM:TO (stream), a list "
                        "label or number (Wave=Saw), 1/0 (bool), an integer (int). Unset pins take their default; "
                        "a stream's default text is in volts (1.0 = 10 V)");
    command->add_option("--at", options->changes,
                        "Timed change SECONDS:NAME=VALUE (e.g. 1.5:Wave=Triangle): a time-stamped event for the "
                        "older generation, a status event at the start of the block holding that time for the "
                        "newer one (with --exact: at its own sample); a stream changes at its exact sample");
    command->add_flag("--overwrite", options->overwrite,
                      "Replace an existing output file (also one that appears while rendering, which is otherwise "
                      "left alone: the render is then kept beside it, exit status 5)");
    CLI::Option* gain = command->add_option(
        "--gain", options->gain,
        "Scale the output by DB decibels (-100 to 100, e.g. -6) as it is written. Off by default: the file holds "
        "the plug-in's own samples");
    command
        ->add_flag("--normalize", options->normalize,
                   "Scale the whole render so that its peak is at DB dBFS (--normalize=-1; -100 to 0, 0 without "
                   "=DB), in a second pass once the render is complete (a stream gets its first byte only then)")
        ->type_name("[=DB]")
        ->excludes(gain);
    addRenderInputOptions(*command, options->inputs);
    command->footer(
        "The plug-in runs in a child process: a crash or a hung call ends the render with exit status 4, "
        "naming the signal and the call. The summary gives the output's peak; above full scale (1.0, 0 dBFS) "
        "a warning says so, with the --gain that keeps it within.\n\n" +
        std::string(exitCodeTable()));
    command->callback([&run, options] { run = [options] { return runRender(*options); }; });
}
