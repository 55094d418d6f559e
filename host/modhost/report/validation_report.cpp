#include "modhost/report/validation_report.h"

#include <iomanip>

#include "engine/describe/plugin_description.h"

int ValidationReport::count(CheckStatus status) const {
    int n = 0;
    for (const CheckOutcome& outcome : outcomes) n += outcome.status == status ? 1 : 0;
    return n;
}

std::string ValidationReport::countLine() const {
    return std::to_string(count(CheckStatus::Passed)) + " passed, " + std::to_string(count(CheckStatus::Failed)) +
           " failed, " + std::to_string(count(CheckStatus::Crashed)) + " crashed, " +
           std::to_string(count(CheckStatus::Warning)) + " warnings, " + std::to_string(count(CheckStatus::Skipped)) +
           " skipped";
}

std::string ValidationReport::verdictLine() const {
    std::string line = std::string(failed() ? "FAIL: " : "PASS: ") + countLine();
    if (rounds > 1) line += " in " + std::to_string(rounds) + " rounds";
    if (stoppedEarly) {
        const std::size_t planned = selected * static_cast<std::size_t>(rounds);
        line +=
            "; stopped at the first failure (--fail-fast), " + std::to_string(planned - outcomes.size()) + " not run";
    }
    return line;
}

void printReport(std::ostream& out, const ValidationReport& report) {
    out << "validate " << report.path << " (" << generationName(report.kind) << " generation, "
        << pluginKindName(report.kind) << "), seed " << report.seed;
    if (report.rounds > 1)
        out << " to " << report.seed + static_cast<uint64_t>(report.rounds - 1) << " (" << report.rounds << " rounds)";
    out << "\n";
    std::size_t width = 0;
    for (const CheckOutcome& o : report.outcomes) width = std::max(width, o.name.size() + (report.rounds > 1 ? 4 : 0));
    for (const CheckOutcome& o : report.outcomes) {
        std::string status = checkStatusName(o.status);
        if (o.status == CheckStatus::Failed || o.status == CheckStatus::Crashed) {
            for (char& c : status) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        const std::string name = report.rounds > 1 ? o.name + " #" + std::to_string(o.round + 1) : o.name;
        out << "  " << std::left << std::setw(8) << status << " " << std::setw(static_cast<int>(width)) << name << "  ";
        if (o.status == CheckStatus::Passed || o.status == CheckStatus::Skipped) {
            out << o.detail << "\n";
            continue;
        }
        out << "expected " << o.expected << "\n";
        out << "  " << std::string(9 + width, ' ') << "  seen " << o.seen << "\n";
        if (!o.detail.empty()) out << "  " << std::string(9 + width, ' ') << "  with " << o.detail << "\n";
        if (o.moreFailures > 0)
            out << "  " << std::string(9 + width, ' ') << "  and " << o.moreFailures << " more failure(s)\n";
        out << "  " << std::string(9 + width, ' ') << "  reproduce: modhost validate " << report.path << " --seed "
            << o.seed << " --only '^" << o.name << "$'\n";
    }
    out << report.verdictLine() << "\n";
}

nlohmann::json reportAsJson(const ValidationReport& report) {
    nlohmann::json checks = nlohmann::json::array();
    for (const CheckOutcome& o : report.outcomes)
        checks.push_back({{"name", o.name},
                          {"status", checkStatusName(o.status)},
                          {"expected", o.expected},
                          {"seen", o.seen},
                          {"detail", o.detail},
                          {"moreFailures", o.moreFailures},
                          {"seconds", o.seconds},
                          {"seed", o.seed},
                          {"round", o.round}});
    return {{"file", report.path},
            {"generation", generationName(report.kind)},
            {"kind", pluginKindName(report.kind)},
            {"seed", report.seed},
            {"seconds", report.seconds},
            {"checks", checks},
            {"result", report.failed() ? "FAIL" : "PASS"},
            {"rounds", report.rounds},
            {"stoppedEarly", report.stoppedEarly},
            {"summary",
             {{"passed", report.count(CheckStatus::Passed)},
              {"failed", report.count(CheckStatus::Failed)},
              {"crashed", report.count(CheckStatus::Crashed)},
              {"warnings", report.count(CheckStatus::Warning)},
              {"skipped", report.count(CheckStatus::Skipped)}}}};
}
