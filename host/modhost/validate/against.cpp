#include "modhost/validate/against.h"

#include <cstring>
#include <iomanip>
#include <iostream>
#include <ostream>
#include <random>
#include <sstream>

#include "modhost/build_info.h"
#include "engine/against/against_renders.h"
#include "engine/exit_code.h"
#include "sandbox/job_site.h"

namespace {

using nlohmann::json;

constexpr double kTimeLimit = 120.0;

struct Rendered {
    json answer;
    std::string problem;
};

// The scenarios rendered by the job "against-render" where the plug-in's
// code runs.
Rendered renderIsolated(const JobSite& where) {
    const std::string& path = where.path;
    const ChildEnd outcome =
        runJob(where, "against-render", json::object(), ChildLimits{.total = kTimeLimit, .totalHoldsStartUp = true});
    std::string scenario;  // the last one named
    std::size_t at = 0;
    while (at < outcome.reply.size() && outcome.reply.compare(at, 2, "P ") == 0) {
        const std::size_t end = outcome.reply.find('\n', at);
        if (end == std::string::npos) break;
        scenario = outcome.reply.substr(at + 2, end - at - 2);
        at = end + 1;
    }
    Rendered rendered;
    if (outcome.how != ChildEnd::How::Reported) {
        rendered.problem = path + ": " + endProblem(outcome, kTimeLimit);
        if (outcome.how == ChildEnd::How::Exited && outcome.exitStatus == kWorkThrew && at < outcome.reply.size())
            rendered.problem = outcome.reply.substr(at);
        if (!scenario.empty()) rendered.problem += ", in the scenario " + scenario;
        return rendered;
    }
    if (outcome.reply.compare(at, 2, "R\n") == 0)
        rendered.answer = json::from_cbor(outcome.reply.substr(at + 2), true, false);
    if (rendered.answer.is_discarded() || rendered.answer.is_null())
        rendered.problem = path + ": its renders could not be read back";
    return rendered;
}

float floatOf(uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string sampleText(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::ostringstream text;
    text << std::setprecision(9) << value << " (0x" << std::hex << std::setw(8) << std::setfill('0') << bits << ")";
    return text.str();
}

}  // namespace

AgainstReport compareAgainst(const JobSite& path, const JobSite& other) {
    AgainstReport report;
    report.path = path.path;
    report.other = other.path;
    report.samplesPerScenario = kAgainstFrames;
    const Rendered a = renderIsolated(path);
    const Rendered b = renderIsolated(other);
    if (!a.problem.empty() || !b.problem.empty()) {
        report.crash = !a.problem.empty() ? a.problem : b.problem;
        return report;
    }
    const json& pinsA = a.answer["pins"];
    const json& pinsB = b.answer["pins"];
    if (pinsA.size() != pinsB.size()) {
        report.layoutDiffers = true;
        report.descriptionDifferences.push_back("pin counts differ: " + std::to_string(pinsA.size()) + " and " +
                                                std::to_string(pinsB.size()));
        return report;
    }
    for (std::size_t i = 0; i < pinsA.size(); ++i) {
        for (const char* key : {"direction", "datatype"})
            if (pinsA[i][key] != pinsB[i][key]) {
                report.layoutDiffers = true;
                report.descriptionDifferences.push_back("pin " + std::to_string(i) + ": " + key + " " +
                                                        pinsA[i][key].dump() + " and " + pinsB[i][key].dump());
            }
        for (const char* key : {"name", "default", "list"})
            if (pinsA[i][key] != pinsB[i][key])
                report.descriptionDifferences.push_back("pin " + std::to_string(i) + ": " + key + " " +
                                                        pinsA[i][key].dump() + " and " + pinsB[i][key].dump());
    }
    if (report.layoutDiffers) return report;

    const json& scenariosA = a.answer["scenarios"];
    const json& scenariosB = b.answer["scenarios"];
    report.scenarios = std::min(scenariosA.size(), scenariosB.size());
    for (std::size_t s = 0; s < report.scenarios; ++s) {
        const json& outputsA = scenariosA[s]["outputs"];
        const json& outputsB = scenariosB[s]["outputs"];
        for (std::size_t c = 0; c < outputsA.size() && c < outputsB.size(); ++c) {
            const auto bitsA = outputsA[c]["bits"].get<std::vector<uint32_t>>();
            const auto bitsB = outputsB[c]["bits"].get<std::vector<uint32_t>>();
            AgainstDifference difference;
            for (std::size_t i = 0; i < bitsA.size() && i < bitsB.size(); ++i) {
                if (bitsA[i] == bitsB[i]) continue;
                if (difference.differing++ == 0) {
                    difference.sample = static_cast<int64_t>(i);
                    difference.a = floatOf(bitsA[i]);
                    difference.b = floatOf(bitsB[i]);
                }
            }
            if (difference.differing == 0) continue;
            difference.scenario = scenariosA[s]["name"].get<std::string>();
            difference.pins = scenariosA[s]["pins"].get<std::string>();
            difference.output = outputsA[c]["name"].get<std::string>();
            report.differences.push_back(difference);
        }
    }
    return report;
}

void printAgainstReport(std::ostream& out, const AgainstReport& report) {
    out << report.path << " against " << report.other << "\n";
    if (!report.crash.empty()) {
        out << "CRASHED  " << report.crash << "\n";
        return;
    }
    for (const std::string& line : report.descriptionDifferences)
        out << (report.layoutDiffers ? "DIFFERENT  " : "WARNING  ") << line << "\n";
    if (report.layoutDiffers) {
        out << "the pin layouts differ: no scenario can run through both\n";
        return;
    }
    for (const AgainstDifference& d : report.differences)
        out << "DIFFERENT  " << d.scenario << " | " << (d.pins.empty() ? "(no settable pins)" : d.pins) << " | "
            << d.output << ": first at sample " << d.sample << ": " << sampleText(d.a) << " vs " << sampleText(d.b)
            << "; " << d.differing << " of " << report.samplesPerScenario << " samples differ\n";
    std::size_t differing = 0;
    std::string last;
    for (const AgainstDifference& d : report.differences) {
        const std::string key = d.scenario + "|" + d.pins;
        differing += key != last;
        last = key;
    }
    out << (report.scenarios - differing) << " of " << report.scenarios << " scenarios identical to the bit, "
        << differing << " different (" << report.samplesPerScenario << " samples each)\n";
}

nlohmann::json againstReportAsJson(const AgainstReport& report) {
    json differences = json::array();
    for (const AgainstDifference& d : report.differences)
        differences.push_back({{"scenario", d.scenario},
                               {"pins", d.pins},
                               {"output", d.output},
                               {"sample", d.sample},
                               {"a", sampleText(d.a)},
                               {"b", sampleText(d.b)},
                               {"differing", d.differing}});
    return {{"path", report.path},
            {"against", report.other},
            {"identical", report.identical()},
            {"scenarios", report.scenarios},
            {"samples_per_scenario", report.samplesPerScenario},
            {"description_differences", report.descriptionDifferences},
            {"layout_differs", report.layoutDiffers},
            {"crash", report.crash},
            {"differences", differences}};
}

int runAgainst(const JobSite& path, const JobSite& other, bool asJson) {
    const AgainstReport report = compareAgainst(path, other);
    if (asJson)
        std::cout << withBuildInfo(againstReportAsJson(report)).dump(2, ' ', false, json::error_handler_t::replace)
                  << "\n";
    else
        printAgainstReport(std::cout, report);
    if (!report.crash.empty()) return static_cast<int>(ExitCode::PluginFailed);
    return static_cast<int>(report.identical() ? ExitCode::Success : ExitCode::ChecksFailed);
}
