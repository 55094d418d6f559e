#include "render_command.h"

#include <cmath>
#include <iostream>
#include <memory>
#include <span>
#include <sstream>

#include "exit_code.h"
#include "inputs/render_inputs.h"
#include "plugin_description.h"
#include "plugin_instance.h"
#include "progress_bar.h"
#include "renderer.h"
#include "shared_library.h"
#include "wav_file.h"

namespace {

struct RenderOptions {
    std::string library;
    std::string output;
    double seconds = 2.0;
    int rate = 44100;
    int block = 256;
    std::vector<std::string> pins;
    std::vector<std::string> changes;
    bool overwrite = false;
    RenderInputOptions inputs;
};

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

int runRender(const RenderOptions& options) {
    const SharedLibrary library = SharedLibrary::open(options.library);
    std::unique_ptr<PluginInstance> instance = PluginInstance::create(library);
    const std::vector<PinInfo> pins = instance->pins();

    RenderRequest request;
    request.sampleRate = static_cast<float>(options.rate);
    request.blockSize = options.block;
    request.frames = std::llround(options.seconds * options.rate);
    for (const std::string& text : options.pins) {
        const PinSetting setting = parsePinSetting(text);
        const PinInfo& pin = pinNamed(pins, setting.pin);
        request.initial.emplace_back(pin.index, resolvePinValue(pin, setting.value));
    }
    for (const std::string& text : options.changes) {
        const TimedSetting timed = parseTimedSetting(text);
        const PinInfo& pin = pinNamed(pins, timed.setting.pin);
        const int64_t time = std::llround(timed.seconds * options.rate);
        if (time >= request.frames)
            throw CommandError(ExitCode::Usage, "\"" + text + "\": lies at or after the end of the render (" +
                                                    std::to_string(options.seconds) + " s)");
        request.changes.push_back({time, pin.index, resolvePinValue(pin, timed.setting.value)});
    }
    const std::vector<std::string> inputLines = applyRenderInputs(options.inputs, pins, options.rate, request);

    std::cerr << "modhost: rendering " << options.library << " (" << generationName(instance->kind())
              << " generation): " << options.seconds << " s at " << options.rate << " Hz in blocks of " << options.block
              << "\n";
    for (const PinInfo& pin : pins) {
        if (!pin.isInput()) continue;
        PinValue value = defaultPinValue(pin);
        for (const auto& [index, given] : request.initial)
            if (index == pin.index) value = given;
        std::cerr << "  " << pin.name << " = " << value.shown << "\n";
    }
    for (const std::string& line : inputLines) std::cerr << "  " << line << "\n";
    constexpr std::size_t kChangesShown = 20;
    if (request.changes.size() > kChangesShown)
        std::cerr << "  " << request.changes.size() << " changes; the first " << kChangesShown << ":\n";
    for (const auto& change : std::span(request.changes).first(std::min(kChangesShown, request.changes.size())))
        std::cerr << "  at sample " << change.time << ": " << pins[static_cast<std::size_t>(change.pin)].name << " = "
                  << change.value.shown << "\n";

    ProgressBar bar("rendering");
    const RenderResult result =
        renderTimeline(*instance, request, [&bar](int64_t done, int64_t total) { bar.update(done, total); });
    bar.finish();
    writeFloatWav(options.output, result.channels, options.rate, options.overwrite);

    std::ostringstream names;
    for (std::size_t c = 0; c < result.channelNames.size(); ++c)
        names << (c == 0 ? "" : ", ") << result.channelNames[c];
    std::cout << options.output << ": " << result.channels.size() << " channel(s) (" << names.str() << "), "
              << request.frames << " frames at " << options.rate << " Hz, 32-bit float\n";
    return 0;
}

}  // namespace

void addRenderCommand(CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<RenderOptions>();
    CLI::App* command = app.add_subcommand("render", "Render a plug-in of either generation to a float WAV file");
    command->add_option("LIB", options->library, "Plug-in library file (path)")->required();
    command->add_option("-o,--output", options->output, "WAV file to write (one channel per output stream pin)")
        ->required();
    command->add_option("--seconds", options->seconds, "Length of the render in seconds")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 3600.0));
    command->add_option("--rate", options->rate, "Sample rate in Hz")
        ->capture_default_str()
        ->check(CLI::Range(1000, 768000));
    command->add_option("--block", options->block, "Block size in samples")
        ->capture_default_str()
        ->check(CLI::Range(1, 16384));
    command->add_option("--pin", options->pins,
                        "Input pin value NAME=VALUE: a number (stream; 5V for volts), ramp:FROM:TO (stream), a list "
                        "label or number (Wave=Saw), 1/0 (bool), an integer (int). Unset pins take their default; "
                        "a stream's default text is in volts (1.0 = 10 V)");
    command->add_option("--at", options->changes,
                        "Timed change SECONDS:NAME=VALUE (e.g. 1.5:Wave=Triangle): a time-stamped event for the "
                        "older generation, a status event at the start of the block holding that time for the "
                        "newer one (with --exact: at its own sample); a stream changes at its exact sample");
    command->add_flag("--overwrite", options->overwrite, "Replace an existing output file");
    addRenderInputOptions(*command, options->inputs);
    command->footer(exitCodeTable());
    command->callback([&run, options] { run = [options] { return runRender(*options); }; });
}
