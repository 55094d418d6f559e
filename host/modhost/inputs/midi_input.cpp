#include "modhost/inputs/midi_input.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/exit_code.h"
#include "modhost/inputs/input_pins.h"
#include "engine/live/midi_note_pitch.h"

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
    const auto sampleOf = [&](double seconds) { return std::llround(seconds * sampleRate); };
    const auto addAt = [&](int64_t time, const PinInfo& pin, PinValue value) {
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
        // Closed until the first note, whatever the pin's default.
        plan.start.emplace_back(gate->index, resolvePinValue(*gate, "0"));
    }
    if (pitch || gate) {
        const auto wanted = [&](const MidiNoteEvent& event) {
            return names.channel == 0 || event.channel + 1 == names.channel;
        };
        // A note whose off falls on the sample of its on (note on and off
        // on one tick, as drum tracks have them) lasts no sample: it is
        // over before it sounds, so it moves neither pitch nor gate and is
        // never held.
        std::size_t noteCount = 0;
        for (const MidiNoteEvent& event : score.notes) noteCount = std::max(noteCount, event.note + 1);
        std::vector<int64_t> onAt(noteCount, -1);
        std::vector<bool> silent(noteCount, false);
        for (const MidiNoteEvent& event : score.notes)
            if (event.on) onAt[event.note] = sampleOf(event.seconds);
        std::size_t notes = 0, zeroLength = 0, unended = 0;
        std::vector<bool> ended(noteCount, false);
        for (const MidiNoteEvent& event : score.notes) {
            if (event.on || !wanted(event)) continue;
            ended[event.note] = true;
            if (sampleOf(event.seconds) <= onAt[event.note]) {
                silent[event.note] = true;
                ++zeroLength;
            } else {
                ++notes;
            }
        }
        // A note the file never ends is held until the end (or until its
        // channel and key are struck or released again).
        for (const MidiNoteEvent& event : score.notes)
            if (event.on && wanted(event) && !ended[event.note]) ++notes, ++unended;
        // The held notes, latest last.
        std::vector<std::pair<int, int>> held;
        // The events of one sample count together: a note released as the
        // next is struck is legato, the gate stays on.
        for (std::size_t i = 0; i < score.notes.size();) {
            const int64_t time = sampleOf(score.notes[i].seconds);
            const auto top = held.empty() ? std::optional<std::pair<int, int>>() : held.back();
            for (; i < score.notes.size() && sampleOf(score.notes[i].seconds) == time; ++i) {
                const MidiNoteEvent& event = score.notes[i];
                if (!wanted(event) || silent[event.note]) continue;
                const std::pair<int, int> id{event.channel, event.key};
                held.erase(std::remove(held.begin(), held.end(), id), held.end());
                if (event.on) held.push_back(id);
            }
            if (pitch && !held.empty() && (!top || *top != held.back())) {
                const int key = held.back().second;
                const float level = midiNotePitch(key);
                addAt(time, *pitch, streamLevel(level, noteName(key) + " (" + shown(level) + ")"));
            }
            if (gate && held.empty() != !top.has_value())
                addAt(time, *gate, resolvePinValue(*gate, held.empty() ? "0" : "1"));
        }
        plan.summary.push_back(
            std::to_string(notes) + " notes" + (pitch ? " into " + pitch->name : std::string()) +
            (gate ? std::string(pitch ? "," : "") + " gate on " + gate->name : std::string()) +
            (zeroLength > 0 ? ", " + std::to_string(zeroLength) + " of zero length left out" : std::string()) +
            (unended > 0 ? ", " + std::to_string(unended) + " without an end held to the end" : std::string()));
    }
    const auto bpm = findInputPin(pins, names.bpm);
    if (bpm) {
        if (!bpm->isStream()) throw CommandError(ExitCode::Usage, "--midi-bpm " + names.bpm + ": not a stream input");
        for (const MidiTempo& tempo : score.tempi)
            addAt(sampleOf(tempo.seconds), *bpm, streamLevel(static_cast<float>(tempo.bpm), shown(tempo.bpm) + " BPM"));
        plan.summary.push_back(std::to_string(score.tempi.size()) + " tempo(s) into " + bpm->name);
    }
    if (!pitch && !gate && !bpm)
        throw CommandError(ExitCode::Usage, "--midi: the plug-in has neither a \"" + names.pitch + "\" nor a \"" +
                                                names.bpm + "\" input (name them with --midi-pitch / --midi-bpm)");
    return plan;
}
