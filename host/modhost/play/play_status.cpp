#include "play_status.h"

#include <cstdio>
#include <sstream>

double PlayReport::nanosecondsPerSample() const {
    const double samples = static_cast<double>(counters.frames) * static_cast<double>(instances);
    return samples > 0.0 ? static_cast<double>(counters.pluginNanoseconds) / samples : 0.0;
}

void LoadMeter::add(float load) {
    sum_ += load;
    max_ = std::max(max_, static_cast<double>(load));
    ++count_;
}

std::string statusLine(const PlayReport& report, float load) {
    char line[160];
    std::snprintf(line, sizeof line, "%7.1f s  DSP %5.1f %%  xruns %llu  plug-in %.1f ns/sample", report.seconds(),
                  static_cast<double>(load), static_cast<unsigned long long>(report.xruns),
                  report.nanosecondsPerSample());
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
        {"midi_events", c.midiEvents},
        {"sleep_requests", c.sleepRequests},
        {"unknown_requests", c.unknownRequests},
        {"lost_changes", c.droppedChanges + report.rejectedChanges},
        {"long_periods", c.longPeriods},
        {"stopped_by", report.stoppedBy},
    };
}
