#include "modhost/demo/midi_demo.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "modhost/demo/gnuplot.h"
#include "modhost/demo/spectrum.h"
#include "engine/exit_code.h"
#include "modhost/inputs/input_pins.h"
#include "modhost/inputs/midi_input.h"
#include "engine/live/midi_note_pitch.h"
#include "engine/instance/plugin_instance.h"
#include "engine/render/renderer.h"
#include "shared_library.h"
#include "modhost/output/wav_file.h"

namespace {

constexpr int kRate = 44100;

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    if (!out) throw CommandError(ExitCode::OutputFailed, path + ": cannot be written");
}

// Renders the score into `library` as render --midi does, with `pins` set.
std::vector<float> playScore(const SharedLibrary& library, const MidiScore& score, const MidiInputPins& names,
                             const std::vector<std::pair<std::string, std::string>>& pins, int64_t frames) {
    std::unique_ptr<PluginInstance> instance = PluginInstance::create(library);
    RenderRequest request;
    request.sampleRate = static_cast<float>(kRate);
    request.blockSize = 256;
    request.frames = frames;
    request.exact = true;
    for (const auto& [name, value] : pins) {
        const PinInfo& pin = inputPinNamed(instance->pins(), name, "the MIDI demo");
        request.initial.emplace_back(pin.index, resolvePinValue(pin, value));
    }
    MidiInputPlan plan = planMidiInput(score, instance->pins(), names, kRate, frames);
    request.initial.insert(request.initial.begin(), plan.start.begin(), plan.start.end());
    request.changes = std::move(plan.changes);
    return std::move(renderTimeline(*instance, request).channels.front());
}

}  // namespace

MidiPiece midiDemoPiece() {
    MidiPiece piece;
    piece.tempi = {{0, 96}, {8, 132}, {12, 168}, {16, 80}};
    const struct {
        double beat, beats;
        int key;
    } notes[] = {
        {0, 1, 69},      {1, 0.5, 72},    {1.5, 0.5, 76},  {2, 1, 81},      {3, 1, 79},      // A minor, rising
        {4, 0.5, 76},    {4.5, 0.5, 74},  {5, 1, 72},      {6, 0.5, 71},    {6.5, 0.5, 72},  //
        {7, 1, 69},                                                                          // home
        {8, 0.5, 69},    {8.5, 0.5, 76},  {9, 0.5, 81},    {9.5, 0.5, 76},  {10, 0.5, 77},   // faster
        {10.5, 0.5, 76}, {11, 0.5, 74},   {11.5, 0.5, 72},                                   //
        {12, 0.5, 71},   {12.5, 0.5, 72}, {13, 0.5, 74},   {13.5, 0.5, 76},                  // fastest
        {14, 1.5, 79},   {14.5, 0.5, 76},                                                    // E5 over a held G5
        {16, 2, 81},     {18, 2, 69},                                                        // slow, to the end
    };
    for (const auto& note : notes) piece.notes.push_back({note.beat, note.beats * 0.85, note.key, 100});
    return piece;
}

double midiDemoSeconds(const MidiScore& score) { return std::ceil((score.seconds + 0.5) * 10.0) / 10.0; }

void renderMidiDemo(const ShowcasePlugins& plugins, const std::string& outDir,
                    const std::function<void(const ShowcaseItem&)>& made) {
    const std::string mid = outDir + "/midi-demo.mid";
    writeMidiFile(mid, midiDemoPiece());
    const MidiScore score = readMidiFile(mid);
    made({mid, "a 20-beat melody with four tempi (96, 132, 168, 80 BPM), as a Standard MIDI File"});
    const double seconds = midiDemoSeconds(score);
    const auto frames = static_cast<int64_t>(std::llround(seconds * kRate));

    const SharedLibrary wavebank = SharedLibrary::open(plugins.wavebank);
    MidiInputPins gated;
    gated.gate = "On/Off";
    const std::vector<float> melody = playScore(wavebank, score, gated, {{"Wave", "SoftSaw"}}, frames);
    const std::string melodyWav = outDir + "/midi-melody.wav";
    writeFloatWav(melodyWav, {melody}, kRate, true);
    made({melodyWav,
          "its notes through the oscillator (render --midi midi-demo.mid --midi-gate On/Off --exact "
          "--pin Wave=SoftSaw --seconds " +
              (std::ostringstream() << seconds).str() + ")"});

    const SharedLibrary beatdelay = SharedLibrary::open(plugins.beatdelay);
    const std::vector<float> delay = playScore(beatdelay, score, {}, {{"quantize", "1/8 note"}}, frames);
    const std::string delayWav = outDir + "/midi-tempo-delay.wav";
    writeFloatWav(delayWav, {delay}, kRate, true);
    made(
        {delayWav, "its tempo map through the tempo module (render --midi midi-demo.mid --pin quantize=\"1/8 note\")"});

    // The notes as the Pitch input hears them (last-note priority), and the
    // strongest frequency of the render in each stretch of the spectrogram.
    constexpr std::size_t kWindow = 4096, kHop = 512;
    constexpr double kTop = 3000.0;
    const auto frames2 = spectrogram(melody, kWindow, kHop);
    const std::string plots = outDir + "/plots";
    std::ostringstream matrix, notes, measured, tempi, delays;
    matrix << frames2.size();
    for (std::size_t f = 0; f < frames2.size(); ++f)
        matrix << " " << (static_cast<double>(f * kHop) + kWindow / 2.0) / kRate;
    matrix << "\n";
    const auto bins = static_cast<std::size_t>(kTop / kRate * kWindow);
    for (std::size_t bin = 0; bin <= bins; ++bin) {
        matrix << static_cast<double>(bin) * kRate / kWindow;
        for (const auto& frame : frames2) matrix << " " << frame[bin];
        matrix << "\n";
    }
    // The Pitch input's steps while the gate is open; a blank line, where
    // gnuplot breaks the line, at every rest.
    {
        const std::vector<PinInfo> pins = PluginInstance::create(wavebank)->pins();
        const int32_t pitchPin = inputPinNamed(pins, "Pitch", "the MIDI demo").index;
        double hertz = 0.0;
        bool open = false;
        for (const RenderRequest::Change& change : planMidiInput(score, pins, gated, kRate, frames).changes) {
            const double at = static_cast<double>(change.time) / kRate;
            if (change.pin == pitchPin) {
                hertz = pitchHertz(change.value.from);
                if (open) notes << at << " " << hertz << "\n";
                continue;
            }
            const bool opens = change.value.word != 0;
            if (opens == open) continue;
            notes << at << " " << hertz << "\n" << (opens ? "" : "\n");
            open = opens;
        }
        if (open) notes << seconds << " " << hertz << "\n";
    }
    for (std::size_t f = 0; f < frames2.size(); ++f) {
        const auto& frame = frames2[f];
        std::size_t peak = 2;
        for (std::size_t bin = 2; bin + 1 < bins; ++bin)
            if (frame[bin] > frame[peak]) peak = bin;
        if (frame[peak] < -30.0f) continue;  // the gate is off: silence
        // A parabola through the peak and its neighbours (in dB) finds the
        // frequency between bins.
        const double a = frame[peak - 1], b = frame[peak], c = frame[peak + 1];
        const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
        measured << (static_cast<double>(f * kHop) + kWindow / 2.0) / kRate << " "
                 << (static_cast<double>(peak) + offset) * kRate / kWindow << "\n";
    }
    for (const MidiTempo& tempo : score.tempi) tempi << tempo.seconds << " " << tempo.bpm << "\n";
    tempi << seconds << " " << score.tempi.back().bpm << "\n";
    for (std::size_t i = 0; i < delay.size(); i += kRate / 200)
        delays << static_cast<double>(i) / kRate << " " << static_cast<double>(delay[i]) * 100.0 * 1000.0 << "\n";
    writeText(plots + "/midi-melody-spectrogram.dat", matrix.str());
    writeText(plots + "/midi-melody-notes.dat", notes.str());
    writeText(plots + "/midi-melody-measured.dat", measured.str());
    writeText(plots + "/midi-tempo-map.dat", tempi.str());
    writeText(plots + "/midi-tempo-delay.dat", delays.str());

    const std::string melodyPng = outDir + "/midi-melody.png";
    std::ostringstream gp;
    gp << "set terminal pngcairo size 1400,1000 font 'Sans,12'\n"
       << "set output " << gnuplotQuoted(melodyPng) << "\n"
       << "set multiplot layout 2,1 title 'wavebank playing midi-demo.mid: notes into Pitch (1 V/octave, last-note "
          "priority), gate on On/Off' font 'Sans,14'\n"
       << "set xrange [0:" << seconds
       << "]\nset xlabel 'time (s)'\n"
       // The same margins in both panels, so that their time axes line up
       // above one another (the spectrogram's colour box takes room).
       << "set lmargin at screen 0.09\nset rmargin at screen 0.86\n"
       << "set title 'spectrogram of the render (SoftSaw)'\nset ylabel 'frequency (Hz)'\nset yrange [0:" << kTop
       << "]\nset cblabel 'level (dB)'\nset cbrange [-90:0]\n"
       << "set palette defined (0 '#000004', 1 '#3b0f70', 2 '#8c2981', 3 '#de4968', 4 '#fe9f6d', 5 '#fcfdbf')\n"
       << "plot " << gnuplotQuoted(plots + "/midi-melody-spectrogram.dat") << " matrix nonuniform with image notitle\n"
       << "set title 'each note''s frequency (from the file) and the strongest frequency measured in the render'\n"
       << "set logscale y 2\nset yrange [380:1000]\nset ytics (440, 523.25, 659.26, 783.99, 880)\nset grid\n"
       << "unset colorbox\nset key bottom right\n"
       // A broad band under the measured points, which would hide a thin line.
       << "plot " << gnuplotQuoted(plots + "/midi-melody-notes.dat")
       << " using 1:2 with steps lw 7 lc rgb '#9cc3ec' title 'note (Hz), while the gate is open', \\\n     "
       << gnuplotQuoted(plots + "/midi-melody-measured.dat")
       << " using 1:2 with points pt 7 ps 0.5 lc rgb '#c0392b' title 'measured (Hz)'\n"
       << "unset multiplot\n";
    runGnuplot(plots + "/midi-melody.gp", gp.str());
    made({melodyPng, "its spectrogram, and each note's frequency against the frequency measured in the render"});

    const std::string tempoPng = outDir + "/midi-tempo.png";
    std::ostringstream tp;
    tp << "set terminal pngcairo size 1400,800 font 'Sans,12'\n"
       << "set output " << gnuplotQuoted(tempoPng) << "\n"
       << "set multiplot layout 2,1 title 'beatdelay playing the tempo map of midi-demo.mid into BPM' font "
          "'Sans,14'\n"
       << "set xrange [0:" << seconds << "]\nset xlabel 'time (s)'\nset grid\nunset key\n"
       << "set title 'tempo map of the file'\nset ylabel 'tempo (BPM)'\nset yrange [60:180]\n"
       << "plot " << gnuplotQuoted(plots + "/midi-tempo-map.dat") << " using 1:2 with steps lw 2 lc rgb '#1f5fa8'\n"
       << "set title 'the module''s output: an eighth note''s delay time'\nset ylabel 'delay time (ms)'\n"
       << "set yrange [0:450]\n"
       << "plot " << gnuplotQuoted(plots + "/midi-tempo-delay.dat") << " using 1:2 with lines lw 2 lc rgb '#c0392b'\n"
       << "unset multiplot\n";
    runGnuplot(plots + "/midi-tempo.gp", tp.str());
    made({tempoPng, "the tempo map and the tempo module's delay time"});
}
