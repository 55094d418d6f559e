#include "render_inputs.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "exit_code.h"
#include "inputs/audio_file_input.h"
#include "inputs/csv_input.h"
#include "inputs/input_pins.h"
#include "inputs/midi_file.h"
#include "inputs/timeline_file.h"

namespace {

bool endsWith(std::string text, const std::string& end) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct InputSpec {
    std::string pin;
    std::string path;
    std::string option;  // after the last ':' when it is a channel number, "held" or "ramp"
};

InputSpec parseInput(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        throw CommandError(ExitCode::Usage, "--input \"" + text +
                                                "\": expected PIN=FILE, e.g. Sync=master.wav:1 or "
                                                "Pitch=melody.csv:ramp");
    InputSpec spec{text.substr(0, equals), text.substr(equals + 1), ""};
    const std::size_t colon = spec.path.rfind(':');
    if (colon != std::string::npos) {
        const std::string option = spec.path.substr(colon + 1);
        const bool channel = !option.empty() && option.size() <= 6 &&
                             std::all_of(option.begin(), option.end(), [](unsigned char c) { return std::isdigit(c); });
        if (channel || option == "held" || option == "ramp") {
            spec.option = option;
            spec.path.resize(colon);
        }
    }
    return spec;
}

}  // namespace

void addRenderInputOptions(CLI::App& command, RenderInputOptions& options) {
    command.add_option("--input", options.inputs,
                       "Feed an input pin from a file, PIN=FILE: an audio file's channel (FILE.wav[:CHANNEL], from 1; "
                       "a stream pin; its rate must be the render's unless --resample), or a CSV table of "
                       "TIME,VALUE rows (FILE.csv[:held|:ramp], times in seconds, values as --pin takes them)");
    command.add_flag("--resample", options.resample,
                     "Convert --input audio files whose sample rate differs from --rate (libsamplerate)");
    command.add_option("--timeline", options.timeline,
                       "JSON file of start values and pin changes at samples, seconds or beats (see "
                       "modhost timeline-template LIB)");
    command.add_option("--midi", options.midi,
                       "Standard MIDI File (timed in ticks per quarter note or in SMPTE frames): its notes drive "
                       "Pitch (1 V per octave, note 69 = 0.5, last-note priority; a note that ends on the tick it "
                       "starts is left out), its tempo map drives BPM; each when the plug-in has that input");
    command.add_option("--midi-pitch", options.midiPins.pitch, "Stream input the MIDI notes drive")
        ->capture_default_str();
    command.add_option("--midi-bpm", options.midiPins.bpm, "Stream input the MIDI tempo map drives")
        ->capture_default_str();
    command
        .add_option("--midi-channel", options.midiPins.channel,
                    "Only this MIDI channel's notes (1-16; e.g. to leave the drums on 10 out). Default: all")
        ->check(CLI::Range(1, 16));
    command.add_option("--midi-gate", options.midiPins.gate,
                       "List/bool input set to 1 while a MIDI note is held and to 0 otherwise, 0 from the start "
                       "(e.g. On/Off)");
    command.add_flag("--exact", options.exact,
                     "Newer generation: split the block that holds a change at its time, so that every change "
                     "lands on its own sample as in the older generation");
}

std::vector<std::string> applyRenderInputs(const RenderInputOptions& options, const std::vector<PinInfo>& pins,
                                           int sampleRate, RenderRequest& request) {
    std::vector<std::string> summary;
    request.exact = options.exact;
    const std::size_t changesBefore = request.changes.size();

    if (!options.timeline.empty()) {
        TimelinePlan plan = readTimelineFile(options.timeline, pins, sampleRate, request.frames);
        request.initial.insert(request.initial.begin(), plan.start.begin(), plan.start.end());
        summary.push_back(options.timeline + ": " + std::to_string(plan.start.size()) + " start value(s), " +
                          std::to_string(plan.changes.size()) + " change(s)");
        request.changes.insert(request.changes.end(), plan.changes.begin(), plan.changes.end());
    }
    if (!options.midi.empty()) {
        const MidiScore score = readMidiFile(options.midi);
        MidiInputPlan plan = planMidiInput(score, pins, options.midiPins, sampleRate, request.frames);
        request.initial.insert(request.initial.begin(), plan.start.begin(), plan.start.end());
        std::string line = options.midi + ": ";
        for (std::size_t i = 0; i < plan.summary.size(); ++i) line += (i == 0 ? "" : "; ") + plan.summary[i];
        line += " (" + std::to_string(std::llround(score.seconds * 1000.0)) + " ms of music";
        if (plan.droppedAfterEnd > 0)
            line += "; " + std::to_string(plan.droppedAfterEnd) + " change(s) after the end left out";
        summary.push_back(line + ")");
        request.changes.insert(request.changes.end(), plan.changes.begin(), plan.changes.end());
    }

    std::set<int32_t> fed;
    for (const std::string& text : options.inputs) {
        const InputSpec spec = parseInput(text);
        const PinInfo& pin = inputPinNamed(pins, spec.pin, "--input " + text);
        if (fed.count(pin.index) != 0 || request.signals.count(pin.index) != 0)
            throw CommandError(ExitCode::Usage, "--input " + text + ": pin \"" + pin.name + "\" is already fed");
        fed.insert(pin.index);
        if (endsWith(spec.path, ".csv")) {
            if (!spec.option.empty() && spec.option != "held" && spec.option != "ramp")
                throw CommandError(ExitCode::Usage, "--input " + text + ": a CSV table takes :held or :ramp");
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
        if (spec.option == "held" || spec.option == "ramp")
            throw CommandError(ExitCode::Usage, "--input " + text + ": :" + spec.option + " is for CSV tables");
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
    // A pin fed from audio has its value from the file alone.
    for (const auto& [pin, value] : request.initial)
        if (request.sources.count(pin) != 0)
            throw CommandError(ExitCode::Usage, "pin \"" + pins[static_cast<std::size_t>(pin)].name +
                                                    "\" is fed from an audio file and cannot take a start value too");
    for (std::size_t i = 0; i < request.changes.size(); ++i) {
        const int32_t pin = request.changes[i].pin;
        if (request.sources.count(pin) != 0)
            throw CommandError(ExitCode::Usage, "pin \"" + pins[static_cast<std::size_t>(pin)].name +
                                                    "\" is fed from an audio file and cannot take changes too" +
                                                    (i < changesBefore ? " (--at)" : ""));
    }
    return summary;
}
