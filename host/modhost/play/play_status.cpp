#include "modhost/play/play_status.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

double PlayReport::nanosecondsPerSample() const {
    const double samples = static_cast<double>(counters.frames) * static_cast<double>(instances);
    return samples > 0.0 ? static_cast<double>(counters.pluginNanoseconds) / samples : 0.0;
}

double PlayReport::engineNanosecondsPerSample() const {
    const auto frames = static_cast<double>(counters.frames);
    const double engine =
        static_cast<double>(counters.callbackNanoseconds) - static_cast<double>(counters.pluginNanoseconds);
    return frames > 0.0 ? std::max(0.0, engine) / frames : 0.0;
}

double PlayReport::periodMicroseconds() const {
    return counters.cycles > 0 && sampleRate > 0.0f
               ? 1e6 * static_cast<double>(counters.frames) / static_cast<double>(counters.cycles) / sampleRate
               : 0.0;
}

namespace {

double perPeriod(const PlayReport& report, double total) {
    return report.counters.cycles > 0 ? total / static_cast<double>(report.counters.cycles) : 0.0;
}

}  // namespace

double PlayReport::pluginMicrosecondsPerPeriod() const {
    return perPeriod(*this, 1e-3 * static_cast<double>(counters.pluginNanoseconds));
}

double PlayReport::engineMicrosecondsPerPeriod() const {
    return perPeriod(*this, 1e-3 * std::max(0.0, static_cast<double>(counters.callbackNanoseconds) -
                                                     static_cast<double>(counters.pluginNanoseconds)));
}

double PlayReport::jackMicrosecondsPerPeriod() const {
    const double cycle = dspLoadMean / 100.0 * periodMicroseconds();
    return std::max(0.0, cycle - perPeriod(*this, 1e-3 * static_cast<double>(counters.callbackNanoseconds)));
}

void LoadMeter::add(float load) {
    sum_ += load;
    max_ = std::max(max_, static_cast<double>(load));
    ++count_;
}

std::string statusLine(const PlayReport& report, float load) {
    char line[160];
    std::snprintf(line, sizeof line, "%7.1f s  DSP %5.1f %%  xruns %llu  plug-in %.1f ns/sample  engine %.1f ns/sample",
                  report.seconds(), static_cast<double>(load), static_cast<unsigned long long>(report.xruns),
                  report.nanosecondsPerSample(), report.engineNanosecondsPerSample());
    return line;
}

std::string summaryText(const PlayReport& report) {
    std::ostringstream out;
    char figures[256];
    std::snprintf(figures, sizeof figures,
                  "%.2f s (%llu periods of %d frames at %.0f Hz), %zu instance(s)\n"
                  "DSP load: mean %.1f %%, highest %.1f %%; xruns: %llu\n"
                  "plug-in: %.1f ns per sample and instance\n",
                  report.seconds(), static_cast<unsigned long long>(report.counters.cycles), report.period,
                  static_cast<double>(report.sampleRate), report.instances, report.dspLoadMean, report.dspLoadMax,
                  static_cast<unsigned long long>(report.xruns), report.nanosecondsPerSample());
    out << report.client << ": played " << report.library << " (" << report.generation << " generation)\n" << figures;
    // Where a period's time goes, per period and per sample. Only the
    // first line is what bench measures; play meets the plug-in once a
    // period, after JACK has woken it, often with its caches cold.
    const double frames = report.counters.cycles > 0 ? static_cast<double>(report.counters.frames) /
                                                           static_cast<double>(report.counters.cycles)
                                                     : 0.0;
    auto perSample = [&](double microseconds) { return frames > 0.0 ? 1e3 * microseconds / frames : 0.0; };
    char split[1024];
    std::snprintf(
        split, sizeof split,
        "time of a period (%.0f frames, %.1f us), mean:\n"
        "  plug-in's calls  %9.2f us  %9.1f ns per sample  (worst period %.2f us; its own code, which "
        "`modhost bench --block %.0f` times block after block, with warm caches)\n"
        "  modhost's engine %9.2f us  %9.1f ns per sample  (the callback without the plug-in's calls, worst "
        "callback %.2f us)\n"
        "  JACK             %9.2f us  %9.1f ns per sample  (its cycle at the mean DSP load without modhost's "
        "callback: the driver, the server, waking the clients)\n"
        "  each figure holds the steady-clock reads that take it, %.1f ns a read (two around the plug-in's calls)\n",
        frames, report.periodMicroseconds(), report.pluginMicrosecondsPerPeriod(),
        perSample(report.pluginMicrosecondsPerPeriod()) / static_cast<double>(report.instances),
        1e-3 * static_cast<double>(report.counters.pluginWorstNanoseconds), frames,
        report.engineMicrosecondsPerPeriod(), perSample(report.engineMicrosecondsPerPeriod()),
        1e-3 * static_cast<double>(report.counters.callbackWorstNanoseconds), report.jackMicrosecondsPerPeriod(),
        perSample(report.jackMicrosecondsPerPeriod()), report.clockReadNanoseconds);
    out << split;
    if (report.counters.sleepRequests > 0)
        out << "sleep requests: " << report.counters.sleepRequests << " (modhost plays on regardless)\n";
    if (report.counters.unknownRequests > 0)
        out << "unknown requests from the plug-in: " << report.counters.unknownRequests << " (answered 0)\n";
    if (report.counters.droppedChanges + report.rejectedChanges > 0)
        out << "pin changes lost: " << report.counters.droppedChanges + report.rejectedChanges << "\n";
    if (report.counters.longPeriods > 0)
        out << "periods longer than " << PlayEngine::kMaxFrames << " frames (silent): " << report.counters.longPeriods
            << "\n";
    return out.str();
}

nlohmann::json reportJson(const PlayReport& report) {
    const PlayCounters& c = report.counters;
    return {
        {"library", report.library},
        {"generation", report.generation},
        {"client", report.client},
        {"instances", report.instances},
        {"sample_rate", report.sampleRate},
        {"period", report.period},
        {"ports", {{"outputs", report.outputPorts}, {"inputs", report.inputPorts}, {"midi", report.midiPort}}},
        {"seconds", report.seconds()},
        {"frames", c.frames},
        {"cycles", c.cycles},
        {"first_frame", c.firstFrame},
        {"dsp_load_mean", report.dspLoadMean},
        {"dsp_load_max", report.dspLoadMax},
        {"xruns", report.xruns},
        {"plugin_ns_per_sample", report.nanosecondsPerSample()},
        {"engine_ns_per_sample", report.engineNanosecondsPerSample()},
        {"period_us",
         {{"length", report.periodMicroseconds()},
          {"plugin", report.pluginMicrosecondsPerPeriod()},
          {"plugin_worst", 1e-3 * static_cast<double>(c.pluginWorstNanoseconds)},
          {"engine", report.engineMicrosecondsPerPeriod()},
          {"callback_worst", 1e-3 * static_cast<double>(c.callbackWorstNanoseconds)},
          {"jack", report.jackMicrosecondsPerPeriod()}}},
        {"clock_read_ns", report.clockReadNanoseconds},
        {"midi_events", c.midiEvents},
        {"sleep_requests", c.sleepRequests},
        {"unknown_requests", c.unknownRequests},
        {"lost_changes", c.droppedChanges + report.rejectedChanges},
        {"long_periods", c.longPeriods},
        {"stopped_by", report.stoppedBy},
    };
}
