#include "modhost/demo/showcase.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "engine/exit_code.h"
#include "modhost/demo/gnuplot.h"
#include "engine/instance/plugin_instance.h"
#include "engine/render/renderer.h"
#include "shared_library.h"
#include "modhost/demo/spectrum.h"
#include "modhost/output/wav_file.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;

// Pitch input for a frequency (440 * 2^(10 p - 5) Hz), as a value text
// that keeps every bit of the float.
std::string pitchFor(double hertz) {
    std::ostringstream text;
    text << std::setprecision(9) << static_cast<float>((std::log2(hertz / 440.0) + 5.0) / 10.0);
    return text.str();
}

struct Render {
    int64_t frames = 0;
    std::vector<std::pair<std::string, std::string>> pins;                        // NAME, VALUE as on the command line
    std::vector<std::pair<double, std::pair<std::string, std::string>>> changes;  // seconds, NAME=VALUE
    std::map<std::string, std::vector<float>> signals;                            // stream inputs fed from a signal
};

const PinInfo& pinNamed(const std::vector<PinInfo>& pins, const std::string& name) {
    for (const PinInfo& pin : pins)
        if (pin.name == name) return pin;
    throw CommandError(ExitCode::PluginFailed, "the plug-in has no pin \"" + name + "\" for the showcase");
}

// Renders one instance of `library` and returns its first output channel.
std::vector<float> render(const SharedLibrary& library, const Render& plan) {
    std::unique_ptr<PluginInstance> instance = PluginInstance::create(library);
    const std::vector<PinInfo> pins = instance->pins();
    RenderRequest request;
    request.sampleRate = static_cast<float>(kRate);
    request.blockSize = 256;
    request.frames = plan.frames;
    for (const auto& [name, value] : plan.pins) {
        const PinInfo& pin = pinNamed(pins, name);
        request.initial.emplace_back(pin.index, resolvePinValue(pin, value));
    }
    for (const auto& [seconds, setting] : plan.changes) {
        const PinInfo& pin = pinNamed(pins, setting.first);
        request.changes.push_back({std::llround(seconds * kRate), pin.index, resolvePinValue(pin, setting.second)});
    }
    for (const auto& [name, signal] : plan.signals) request.signals[pinNamed(pins, name).index] = signal;
    RenderResult result = renderTimeline(*instance, request);
    return std::move(result.channels.front());
}

std::string fileStem(int number, const std::string& label) {
    std::ostringstream name;
    name << std::setw(2) << std::setfill('0') << number << "-";
    for (const char c : label)
        name << (c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return name.str();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    if (!out) throw CommandError(ExitCode::OutputFailed, path + ": cannot be written");
}

// ---- the 32 waveforms ----

// A symmetric axis that holds the cycle with a little room, on a round
// size whose half is a round tick too.
double cycleAxis(const std::vector<float>& cycle) {
    double peak = 0.0;
    for (const float sample : cycle) peak = std::max(peak, std::fabs(static_cast<double>(sample)));
    for (const double top : {0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.6, 2.0, 3.0, 4.0})
        if (peak * 1.05 <= top) return top;
    return std::ceil(peak * 1.05);
}

void waveforms(const SharedLibrary& wavebank, const std::string& out,
               const std::function<void(const ShowcaseItem&)>& made) {
    const std::vector<PinInfo> pins = PluginInstance::create(wavebank)->pins();
    const std::vector<ListChoice> waves = pinNamed(pins, "Wave").list.choices;
    fs::create_directories(out + "/waveforms");

    // One cycle is 256 samples at 44100/256 Hz, so harmonic h lands on FFT
    // bin 64 h of a 64-cycle stretch.
    constexpr std::size_t kCycle = 256, kCycles = 64, kHarmonics = 16;
    const double cycleHertz = static_cast<double>(kRate) / kCycle;
    std::ostringstream cycles, harmonics;
    std::vector<std::vector<float>> cycleData;
    std::vector<std::vector<double>> harmonicData;
    for (const ListChoice& wave : waves) {
        const std::string stem = fileStem(wave.value, wave.label);
        const std::vector<float> sound =
            render(wavebank, {kRate, {{"Wave", wave.label}, {"Pitch", (pitchFor(220.0))}}, {}, {}});
        const std::string wav = out + "/waveforms/" + stem + ".wav";
        writeFloatWav(wav, {sound}, kRate, true);
        made({wav, wave.label + ", 1 s at 220 Hz"});

        const std::vector<float> steady = render(wavebank, {static_cast<int64_t>(kCycle * (kCycles + 2)),
                                                            {{"Wave", wave.label}, {"Pitch", (pitchFor(cycleHertz))}},
                                                            {},
                                                            {}});
        cycleData.emplace_back(steady.begin() + 2 * kCycle, steady.begin() + 3 * kCycle);
        harmonicData.push_back(harmonicAmplitudes(
            std::vector<float>(steady.begin() + 2 * kCycle, steady.begin() + 2 * kCycle + kCycle * kCycles), kCycles,
            kHarmonics));
    }
    for (std::size_t i = 0; i < kCycle; ++i) {
        cycles << i;
        for (const auto& cycle : cycleData) cycles << " " << cycle[i];
        cycles << "\n";
    }
    for (std::size_t h = 0; h < kHarmonics; ++h) {
        harmonics << h + 1;
        for (const auto& amplitudes : harmonicData) harmonics << " " << amplitudes[h];
        harmonics << "\n";
    }
    const std::string plots = out + "/plots";
    writeText(plots + "/waveform-cycles.dat", cycles.str());
    writeText(plots + "/waveform-harmonics.dat", harmonics.str());

    const std::string png = out + "/waveforms.png";
    std::ostringstream gp;
    gp << "set terminal pngcairo size 2400,2200 font 'Sans,10'\n"
       << "set output " << gnuplotQuoted(png) << "\n"
       << "set multiplot layout 8,8 title 'wavebank: the 32 waveforms, one cycle (256 samples) and harmonics 1-16' "
          "font 'Sans,16'\n"
       << "unset key\nset tics font 'Sans,7'\nset lmargin 5\nset rmargin 1\nset tmargin 2\nset bmargin 1.5\n";
    for (std::size_t w = 0; w < waves.size(); ++w) {
        const int column = static_cast<int>(w) + 2;
        // Each cycle on an axis of its own size: the waves peak anywhere
        // from about 0.5 to 1.9, and one axis for all flattens most.
        const double top = cycleAxis(cycleData[w]);
        gp << "set title " << gnuplotQuoted(std::to_string(waves[w].value) + " " + waves[w].label)
           << " font 'Sans,10'\n"
           << "set xrange [0:255]\nset yrange [" << -top << ":" << top << "]\nset xtics 64\nset ytics " << -top << ","
           << top / 2.0 << "," << top << "\nset grid\n"
           << "plot " << gnuplotQuoted(plots + "/waveform-cycles.dat") << " using 1:" << column
           << " with lines lw 2 lc rgb '#1f5fa8'\n"
           << "set title 'harmonics' font 'Sans,8'\n"
           << "set xrange [0.5:16.5]\nset yrange [0:1.1]\nset xtics 1,3,16\nset ytics 0.5\nset style fill solid 0.8\n"
           << "plot " << gnuplotQuoted(plots + "/waveform-harmonics.dat") << " using 1:" << column
           << " with boxes lc rgb '#c0392b'\n";
    }
    gp << "unset multiplot\n";
    runGnuplot(plots + "/waveforms.gp", gp.str());
    made({png, "the 32 single cycles and their harmonic spectra"});
}

// ---- unison and sync ----

void unisonAndSync(const SharedLibrary& wavebank, const std::string& out,
                   const std::function<void(const ShowcaseItem&)>& made) {
    constexpr double kSeconds = 3.0;
    const auto frames = static_cast<int64_t>(kSeconds * kRate);
    // The master: a sine at 110 Hz whose rising zero crossings restart the
    // slave, a saw sweeping from about 300 Hz to 1.7 kHz, seven voices from 1.5 s.
    const std::vector<float> master =
        render(wavebank, {frames, {{"Wave", "Sine"}, {"Pitch", (pitchFor(110.0))}}, {}, {}});
    const std::vector<float> slave =
        render(wavebank, {frames,
                          {{"Wave", "Saw"},
                           {"Pitch", "ramp:" + (pitchFor(300.0)) + ":" + (pitchFor(1700.0))},
                           {"Detune", "3"},
                           {"Unison", "Off"}},
                          {{1.5, {"Unison", "On"}}},
                          {{"Sync", master}}});
    const std::string wav = out + "/unison-sync.wav";
    writeFloatWav(wav, {slave}, kRate, true);
    made({wav, "hard sync to a 110 Hz sine, saw sweeping 300 Hz to 1.7 kHz, seven-voice unison from 1.5 s"});

    constexpr std::size_t kWindow = 2048, kHop = 256;
    constexpr double kTop = 9000.0;
    const auto frames2 = spectrogram(slave, kWindow, kHop);
    const std::size_t bins = static_cast<std::size_t>(kTop / kRate * kWindow);
    std::ostringstream matrix;
    matrix << frames2.size();
    for (std::size_t f = 0; f < frames2.size(); ++f)
        matrix << " " << (static_cast<double>(f * kHop) + kWindow / 2.0) / kRate;
    matrix << "\n";
    for (std::size_t bin = 0; bin <= bins; ++bin) {
        matrix << static_cast<double>(bin) * kRate / kWindow;
        for (const auto& frame : frames2) matrix << " " << frame[bin];
        matrix << "\n";
    }
    const std::string plots = out + "/plots";
    writeText(plots + "/unison-sync-spectrogram.dat", matrix.str());
    const std::string png = out + "/unison-sync-spectrogram.png";
    std::ostringstream gp;
    gp << "set terminal pngcairo size 1400,700 font 'Sans,12'\n"
       << "set output " << gnuplotQuoted(png) << "\n"
       << "set title 'wavebank: Saw hard-synced to a 110 Hz sine, pitch sweeping up; Unison On from 1.5 s'\n"
       << "set xlabel 'time (s)'\nset ylabel 'frequency (Hz)'\nset cblabel 'level (dB)'\n"
       << "set xrange [0:" << kSeconds << "]\nset yrange [0:" << kTop << "]\nset cbrange [-90:0]\n"
       << "set palette defined (0 '#000004', 1 '#3b0f70', 2 '#8c2981', 3 '#de4968', 4 '#fe9f6d', 5 '#fcfdbf')\n"
       << "set arrow from 1.5, graph 0 to 1.5, graph 1 nohead dt 2 lc rgb 'white'\n"
       << "set label 'Unison On' at 1.55, graph 0.95 tc rgb 'white'\n"
       << "plot " << gnuplotQuoted(plots + "/unison-sync-spectrogram.dat") << " matrix nonuniform with image notitle\n";
    runGnuplot(plots + "/unison-sync-spectrogram.gp", gp.str());
    made({png, "its spectrogram (FFTW, 2048-sample Hann window)"});
}

// ---- tempo to delay time ----

void tempoTable(const SharedLibrary& beatdelay, const std::string& out,
                const std::function<void(const ShowcaseItem&)>& made) {
    const std::vector<PinInfo> pins = PluginInstance::create(beatdelay)->pins();
    const std::vector<ListChoice> notes = pinNamed(pins, "quantize").list.choices;
    const std::vector<ListChoice> dots = pinNamed(pins, "dotted").list.choices;
    constexpr int kLow = 40, kHigh = 240;
    std::vector<float> tempi;
    for (int bpm = kLow; bpm <= kHigh; ++bpm) tempi.push_back(static_cast<float>(bpm));

    std::ostringstream csv, data;
    csv << "bpm,note,dotted,output,delay_ms\n";
    int series = 0;
    std::vector<std::string> titles;
    for (const ListChoice& dot : dots) {
        for (const ListChoice& note : notes) {
            const std::vector<float> output = render(beatdelay, {static_cast<int64_t>(tempi.size()),
                                                                 {{"quantize", note.label}, {"dotted", dot.label}},
                                                                 {},
                                                                 {{"BPM", tempi}}});
            data << "# " << note.label << (dot.value != 0 ? " dotted" : "") << "\n";
            for (std::size_t i = 0; i < tempi.size(); ++i) {
                // The output is the delay time in seconds divided by 100.
                const double ms = static_cast<double>(output[i]) * 100.0 * 1000.0;
                csv << tempi[i] << "," << note.label << "," << dot.label << "," << std::setprecision(9) << output[i]
                    << "," << ms << "\n";
                data << tempi[i] << " " << ms << "\n";
            }
            data << "\n\n";
            titles.push_back(note.label + (dot.value != 0 ? ", dotted" : ""));
            ++series;
        }
    }
    const std::string csvPath = out + "/tempo-delay-times.csv";
    writeText(csvPath, csv.str());
    made({csvPath, std::to_string(tempi.size() * notes.size() * dots.size()) +
                       " delay times: 40 to 240 BPM, every note value, dotted or not"});

    const std::string plots = out + "/plots";
    writeText(plots + "/tempo-delay-times.dat", data.str());
    const std::string png = out + "/tempo-delay-times.png";
    std::ostringstream gp;
    gp << "set terminal pngcairo size 1600,750 font 'Sans,12'\n"
       << "set output " << gnuplotQuoted(png) << "\n"
       << "set multiplot layout 1,2 title 'beatdelay: delay time by tempo and note value' font 'Sans,15'\n"
       << "set xlabel 'tempo (BPM)'\nset ylabel 'delay time (ms)'\nset logscale y\nset grid\n"
       << "set xrange [" << kLow << ":" << kHigh << "]\nset yrange [5:10000]\nset key top right\n";
    const int perPanel = static_cast<int>(notes.size());
    for (int panel = 0; panel * perPanel < series; ++panel) {
        gp << "set title " << gnuplotQuoted(panel == 0 ? "not dotted" : "dotted (the module halves the time)") << "\n"
           << "plot ";
        for (int s = panel * perPanel; s < std::min(series, (panel + 1) * perPanel); ++s) {
            gp << (s == panel * perPanel ? "" : ", \\\n     ") << gnuplotQuoted(plots + "/tempo-delay-times.dat")
               << " index " << s << " using 1:2 with lines lw 2 lc " << s % perPanel + 1 << " title "
               << gnuplotQuoted(notes[static_cast<std::size_t>(s % perPanel)].label);
        }
        gp << "\n";
    }
    gp << "unset multiplot\n";
    runGnuplot(plots + "/tempo-delay-times.gp", gp.str());
    made({png, "the delay times plotted"});
}

}  // namespace

void renderShowcase(const ShowcasePlugins& plugins, const std::string& outDir,
                    const std::function<void(const ShowcaseItem&)>& made) {
    std::error_code error;
    fs::create_directories(outDir + "/plots", error);
    if (error) throw CommandError(ExitCode::OutputFailed, outDir + ": " + error.message());
    const SharedLibrary wavebank = SharedLibrary::open(plugins.wavebank);
    const SharedLibrary beatdelay = SharedLibrary::open(plugins.beatdelay);
    waveforms(wavebank, outDir, made);
    unisonAndSync(wavebank, outDir, made);
    tempoTable(beatdelay, outDir, made);
}

std::vector<std::string> showcasePictures() {
    return {"waveforms.png", "unison-sync-spectrogram.png", "tempo-delay-times.png"};
}
