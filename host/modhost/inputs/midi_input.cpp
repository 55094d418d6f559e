#include "midi_input.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "exit_code.h"
#include "inputs/input_pins.h"
#include "midi_note_pitch.h"

namespace {

std::string shown(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

PinValue streamLevel(float level, const std::string& shownAs) {
    PinValue value;
    value.from = value.to = level;
    value.shown = shownAs;
    return value;
}

const char* kNoteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

std::string noteName(int key) { return kNoteNames[key % 12] + std::to_string(key / 12 - 1); }

}  // namespace

MidiInputPlan planMidiInput(const MidiScore& score, const std::vector<PinInfo>& pins, const MidiInputPins& names,
                            int sampleRate, int64_t frames) {
    MidiInputPlan plan;
    const auto add = [&](double seconds, const PinInfo& pin, PinValue value) {
        const int64_t time = std::llround(seconds * sampleRate);
        if (time >= frames) {
            ++plan.droppedAfterEnd;
            return;
        }
        plan.changes.push_back({time, pin.index, std::move(value)});
    };

    const auto pitch = findInputPin(pins, names.pitch);
    if (pitch && !pitch->isStream())
        throw CommandError(ExitCode::Usage, "--midi-pitch " + names.pitch + ": not a stream input");
    std::optional<PinInfo> gate;
    if (!names.gate.empty()) {
        gate = inputPinNamed(pins, names.gate, "--midi-gate");
        if (gate->isStream()) throw CommandError(ExitCode::Usage, "--midi-gate " + names.gate + ": a stream pin");
    }
    if (pitch || gate) {
        // The held notes, latest last.
        std::vector<std::pair<int, int>> held;
        std::size_t notes = 0;
        // The events of one instant count together: a note released as the
        // next is struck is legato, the gate stays on.
        for (std::size_t i = 0; i < score.notes.size();) {
            const double seconds = score.notes[i].seconds;
            const auto top = held.empty() ? std::optional<std::pair<int, int>>() : held.back();
            for (; i < score.notes.size() && score.notes[i].seconds == seconds; ++i) {
                const MidiNoteEvent& event = score.notes[i];
                if (names.channel != 0 && event.channel + 1 != names.channel) continue;
                const std::pair<int, int> id{event.channel, event.key};
                held.erase(std::remove(held.begin(), held.end(), id), held.end());
                if (event.on) {
                    held.push_back(id);
                    ++notes;
                }
            }
            if (pitch && !held.empty() && (!top || *top != held.back())) {
                const int key = held.back().second;
                const float level = midiNotePitch(key);
                add(seconds, *pitch, streamLevel(level, noteName(key) + " (" + shown(level) + ")"));
            }
            if (gate && held.empty() != !top.has_value())
                add(seconds, *gate, resolvePinValue(*gate, held.empty() ? "0" : "1"));
        }
        plan.summary.push_back(std::to_string(notes) + " notes" + (pitch ? " into " + pitch->name : std::string()) +
                               (gate ? std::string(pitch ? "," : "") + " gate on " + gate->name : std::string()));
    }
    const auto bpm = findInputPin(pins, names.bpm);
    if (bpm) {
        if (!bpm->isStream()) throw CommandError(ExitCode::Usage, "--midi-bpm " + names.bpm + ": not a stream input");
        for (const MidiTempo& tempo : score.tempi)
            add(tempo.seconds, *bpm, streamLevel(static_cast<float>(tempo.bpm), shown(tempo.bpm) + " BPM"));
        plan.summary.push_back(std::to_string(score.tempi.size()) + " tempo(s) into " + bpm->name);
    }
    if (!pitch && !gate && !bpm)
        throw CommandError(ExitCode::Usage, "--midi: the plug-in has neither a \"" + names.pitch + "\" nor a \"" +
                                                names.bpm + "\" input (name them with --midi-pitch / --midi-bpm)");
    return plan;
}
