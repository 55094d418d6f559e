#include "modhost/inputs/render_inputs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "engine/exit_code.h"
#include "modhost/inputs/audio_file_input.h"
#include "modhost/inputs/csv_input.h"
#include "modhost/inputs/input_pins.h"
#include "modhost/inputs/midi_file.h"
#include "modhost/inputs/timeline_file.h"
#include "modhost/options/numeric_option.h"

namespace {

bool endsWith(std::string text, const std::string& end) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool existingFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

bool channelNumber(const std::string& text) {
    return !text.empty() && text.size() <= 9 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

struct InputSpec {
    std::string text;  // as given
    std::string pin;
    std::string path;
    std::string option;  // the suffix split off (render_inputs.h): a channel number, "held" or "ramp"
    bool csv = false;
};

InputSpec parseInput(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        throw CommandError(ExitCode::Usage, "--input \"" + text +
                                                "\": expected PIN=FILE, e.g. Sync=master.wav:1 or "
                                                "Pitch=melody.csv:ramp");
    InputSpec spec{text, text.substr(0, equals), text.substr(equals + 1), "", false};
    const std::size_t colon = spec.path.rfind(':');
    bool split = false;
    if (colon != std::string::npos) {
        const std::string before = spec.path.substr(0, colon);
        const std::string after = spec.path.substr(colon + 1);
        split = existingFile(before) ||
                (!existingFile(spec.path) && (channelNumber(after) || after == "held" || after == "ramp"));
        if (split) {
            spec.option = after;
            spec.path = before;
        }
    }
    spec.csv = endsWith(spec.path, ".csv");
    if (!existingFile(spec.path))
        throw CommandError(ExitCode::Usage, "--input " + text + ": " + spec.path + ": no such file");
    if (!split) return spec;
    if (spec.csv && spec.option != "held" && spec.option != "ramp")
        throw CommandError(ExitCode::Usage,
                           "--input " + text + ": a CSV table takes :held or :ramp, not \":" + spec.option + "\"");
    if (!spec.csv && (spec.option == "held" || spec.option == "ramp"))
        throw CommandError(ExitCode::Usage, "--input " + text + ": :" + spec.option +
                                                " is for CSV tables; an audio file takes :CHANNEL");
    if (!spec.csv && !channelNumber(spec.option))
        throw CommandError(ExitCode::Usage, "--input " + text + ": \":" + spec.option +
                                                "\" is not a channel: an audio file takes :CHANNEL, a channel "
                                                "number from 1 (" +
                                                spec.path + ":1)");
    return spec;
}

int midiChannel(const RenderInputOptions& options) {
    return options.midiChannel.empty()
               ? 0
               : static_cast<int>(parseIntegerOption("--midi-channel", options.midiChannel, 1, 16));
}

// Where each pin's value comes from, for the rule that a pin has one
// source (render_inputs.h). The sources are gathered first and judged at
// the end, the whole-render ones before the score, so that a message names
// the file that feeds the pin first.
class PinSources {
public:
    // `score`: --pin, --at or --timeline, which share a pin among themselves.
    // `hint`: how to take the pin away from this source, if there is a way.
    void add(int32_t pin, std::string what, bool score, std::string hint = "") {
        given_.push_back({pin, std::move(what), score, std::move(hint)});
    }

    void check(const std::vector<PinInfo>& pins) const {
        std::vector<Given> order = given_;
        std::stable_partition(order.begin(), order.end(), [](const Given& given) { return !given.score; });
        std::map<int32_t, const Given*> first;
        for (const Given& given : order) {
            const auto [found, fresh] = first.try_emplace(given.pin, &given);
            if (fresh || (given.score && found->second->score)) continue;
            throw CommandError(ExitCode::Usage, "pin \"" + pins[static_cast<std::size_t>(given.pin)].name +
                                                    "\" is fed from " + found->second->what + " and from " +
                                                    given.what + " too: a pin takes one source" + found->second->hint);
        }
    }

private:
    struct Given {
        int32_t pin;
        std::string what;
        bool score;
        std::string hint;
    };
    std::vector<Given> given_;
};

}  // namespace

void addRenderInputOptions(CLI::App& command, RenderInputOptions& options) {
    command.add_option("--input", options.inputs,
                       "Feed an input pin from a file, PIN=FILE: an audio file's channel (FILE.wav[:CHANNEL], from 1; "
                       "a stream pin; its rate must be the render's unless --resample), or a CSV table of "
                       "TIME,VALUE rows (FILE.csv[:held|:ramp], times in seconds, values as --pin takes them). A "
                       "pin takes one source: one --input, or MIDI, or --pin/--at/--timeline");
    command.add_flag("--resample", options.resample,
                     "Convert --input audio files whose sample rate differs from --rate (libsamplerate)");
    command.add_option("--timeline", options.timeline,
                       "JSON file of start values and pin changes at samples, seconds or beats (see "
                       "modhost timeline-template LIB)");
    CLI::Option* midi = command.add_option(
        "--midi", options.midi,
        "Standard MIDI File (timed in ticks per quarter note or in SMPTE frames): its notes drive Pitch (1 V per "
        "octave, note 69 = 0.5, last-note priority; a note that ends on the tick it starts is left out), its tempo "
        "map drives BPM; each when the plug-in has that input");
    command.add_option("--midi-pitch", options.midiPins.pitch, "Stream input the MIDI notes drive (needs --midi)")
        ->capture_default_str()
        ->needs(midi);
    command.add_option("--midi-bpm", options.midiPins.bpm, "Stream input the MIDI tempo map drives (needs --midi)")
        ->capture_default_str()
        ->needs(midi);
    command
        .add_option("--midi-channel", options.midiChannel,
                    "Only this MIDI channel's notes, 1 to 16 (e.g. to leave the drums on 10 out; needs --midi). "
                    "Default: all")
        ->needs(midi);
    command
        .add_option("--midi-gate", options.midiPins.gate,
                    "List/bool input set to 1 while a MIDI note is held and to 0 otherwise, 0 from the start (e.g. "
                    "On/Off; needs --midi)")
        ->needs(midi);
    command.add_flag("--exact", options.exact,
                     "Newer generation: split the block that holds a change at its time, so that every change "
                     "lands on its own sample as in the older generation");
}

void checkRenderInputOptions(const RenderInputOptions& options) {
    midiChannel(options);
    for (const std::string& text : options.inputs) parseInput(text);
}

std::vector<std::string> applyRenderInputs(const RenderInputOptions& options, const std::vector<PinInfo>& pins,
                                           int sampleRate, RenderRequest& request) {
    std::vector<std::string> summary;
    request.exact = options.exact;
    PinSources sources;
    for (const auto& [pin, value] : request.initial) sources.add(pin, "--pin", true);
    for (const auto& change : request.changes) sources.add(change.pin, "--at", true);

    if (!options.timeline.empty()) {
        TimelinePlan plan = readTimelineFile(options.timeline, pins, sampleRate, request.frames);
        for (const auto& [pin, value] : plan.start) sources.add(pin, "--timeline " + options.timeline, true);
        for (const auto& change : plan.changes) sources.add(change.pin, "--timeline " + options.timeline, true);
        request.initial.insert(request.initial.begin(), plan.start.begin(), plan.start.end());
        summary.push_back(options.timeline + ": " + std::to_string(plan.start.size()) + " start value(s), " +
                          std::to_string(plan.changes.size()) + " change(s)");
        request.changes.insert(request.changes.end(), plan.changes.begin(), plan.changes.end());
    }
    if (!options.midi.empty()) {
        const MidiScore score = readMidiFile(options.midi);
        MidiInputPins names = options.midiPins;
        names.channel = midiChannel(options);
        MidiInputPlan plan = planMidiInput(score, pins, names, sampleRate, request.frames);
        request.initial.insert(request.initial.begin(), plan.start.begin(), plan.start.end());
        // The pins it drives, with or without a change in this file.
        const std::string file = " (--midi " + options.midi + ")";
        if (const auto pitch = findInputPin(pins, names.pitch))
            sources.add(pitch->index, "MIDI notes" + file, false, " (--midi-pitch \"\" leaves it to the other)");
        if (!names.gate.empty())
            sources.add(inputPinNamed(pins, names.gate, "--midi-gate").index, "a MIDI gate" + file, false);
        if (const auto bpm = findInputPin(pins, names.bpm))
            sources.add(bpm->index, "a MIDI tempo map" + file, false, " (--midi-bpm \"\" leaves it to the other)");
        std::string line = options.midi + ": ";
        for (std::size_t i = 0; i < plan.summary.size(); ++i) line += (i == 0 ? "" : "; ") + plan.summary[i];
        line += " (" + std::to_string(std::llround(score.seconds * 1000.0)) + " ms of music";
        if (plan.droppedAfterEnd > 0)
            line += "; " + std::to_string(plan.droppedAfterEnd) + " change(s) after the end left out";
        summary.push_back(line + ")");
        request.changes.insert(request.changes.end(), plan.changes.begin(), plan.changes.end());
    }

    // Every source is known before a file is read: a pin given twice is
    // the fault to report, whatever else is wrong with either file.
    std::vector<std::pair<InputSpec, PinInfo>> inputs;
    for (const std::string& text : options.inputs) {
        const InputSpec spec = parseInput(text);
        const PinInfo& pin = inputPinNamed(pins, spec.pin, "--input " + text);
        sources.add(pin.index, (spec.csv ? "a CSV table (--input " : "an audio file (--input ") + text + ")", false);
        inputs.emplace_back(spec, pin);
    }
    sources.check(pins);

    for (const auto& [spec, pin] : inputs) {
        const std::string& text = spec.text;
        if (spec.csv) {
            const CsvShape shape = spec.option == "ramp" ? CsvShape::Ramp : CsvShape::Held;
            auto changes = readCsvInput(spec.path, pin, shape, sampleRate);
            const std::size_t rows = changes.size();
            std::erase_if(changes, [&](const auto& change) { return change.time >= request.frames; });
            summary.push_back(pin.name + " from " + spec.path + ": " + std::to_string(rows) + " row(s), " +
                              (shape == CsvShape::Ramp ? "ramped" : "held") +
                              (changes.size() < rows
                                   ? ", " + std::to_string(rows - changes.size()) + " after the end left out"
                                   : std::string()));
            request.changes.insert(request.changes.end(), changes.begin(), changes.end());
            continue;
        }
        if (!pin.isStream())
            throw CommandError(ExitCode::Usage, "--input " + text + ": an audio file feeds stream pins only; \"" +
                                                    pin.name + "\" is a " + datatypeName(pin.datatype) + " pin");
        const int channel = spec.option.empty() ? 1 : std::stoi(spec.option);
        const AudioFileInput input = openAudioFileInput(spec.path, channel, sampleRate, options.resample);
        request.sources[pin.index] = input.source;
        std::string line = pin.name + " from " + spec.path + ", channel " + std::to_string(channel) + " of " +
                           std::to_string(input.channels);
        if (input.fileRate != sampleRate) line += ", resampled from " + std::to_string(input.fileRate) + " Hz";
        if (input.frames < request.frames)
            line += "; the file ends at sample " + std::to_string(input.frames) + ", 0 after it";
        summary.push_back(line);
    }
    return summary;
}
