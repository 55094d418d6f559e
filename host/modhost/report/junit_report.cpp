#include "modhost/report/junit_report.h"

#include <sstream>

namespace {

std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // XML 1.0 has no place for other control characters.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' && c != '\r')
                out += '?';
            else
                out += c;
        }
    }
    return out;
}

std::string group(const std::string& name) {
    const auto dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

std::string reportAsJunit(const ValidationReport& report) {
    std::ostringstream xml;
    const std::string suite = "modhost validate " + report.path;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml << "<testsuites name=\"" << escaped(suite) << "\" tests=\"" << report.outcomes.size() << "\" failures=\""
        << report.count(CheckStatus::Failed) << "\" errors=\"" << report.count(CheckStatus::Crashed) << "\" time=\""
        << report.seconds << "\">\n";
    xml << "  <testsuite name=\"" << escaped(suite) << "\" tests=\"" << report.outcomes.size() << "\" failures=\""
        << report.count(CheckStatus::Failed) << "\" errors=\"" << report.count(CheckStatus::Crashed) << "\" skipped=\""
        << report.count(CheckStatus::Skipped) << "\" time=\"" << report.seconds << "\">\n";
    xml << "    <properties>\n      <property name=\"seed\" value=\"" << report.seed << "\"/>\n"
        << "      <property name=\"rounds\" value=\"" << report.rounds << "\"/>\n    </properties>\n";
    for (const CheckOutcome& o : report.outcomes) {
        const std::string name = report.rounds > 1 ? o.name + " #" + std::to_string(o.round + 1) : o.name;
        xml << "    <testcase classname=\"" << escaped(group(o.name)) << "\" name=\"" << escaped(name) << "\" time=\""
            << o.seconds << "\"";
        const std::string said = "expected " + o.expected + "\nseen " + o.seen +
                                 (o.detail.empty() ? "" : "\nwith " + o.detail) + "\nreproduce: modhost validate " +
                                 report.path + " --seed " + std::to_string(o.seed) + " --only '^" + o.name + "$'";
        switch (o.status) {
        case CheckStatus::Passed: xml << "/>\n"; continue;
        case CheckStatus::Failed:
            xml << ">\n      <failure message=\"" << escaped(o.seen) << "\" type=\"failed\">" << escaped(said)
                << "</failure>\n";
            break;
        case CheckStatus::Crashed:
            xml << ">\n      <error message=\"" << escaped(o.seen) << "\" type=\"crashed\">" << escaped(said)
                << "</error>\n";
            break;
        case CheckStatus::Skipped: xml << ">\n      <skipped message=\"" << escaped(o.detail) << "\"/>\n"; break;
        case CheckStatus::Warning: xml << ">\n      <system-out>warning: " << escaped(said) << "</system-out>\n"; break;
        }
        xml << "    </testcase>\n";
    }
    xml << "  </testsuite>\n</testsuites>\n";
    return xml.str();
}

std::string loadFailureAsJunit(const std::string& path, ExitCode code, const std::string& message,
                               const std::string& hint) {
    std::ostringstream xml;
    const std::string suite = "modhost validate " + path;
    const std::string type = code == ExitCode::LoadFailed ? "not-loadable" : "failed-at-load";
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml << "<testsuites name=\"" << escaped(suite) << "\" tests=\"1\" failures=\"1\" errors=\"0\" time=\"0\">\n";
    xml << "  <testsuite name=\"" << escaped(suite)
        << "\" tests=\"1\" failures=\"1\" errors=\"0\" skipped=\"0\" time=\"0\">\n";
    xml << "    <properties>\n      <property name=\"exit-status\" value=\"" << static_cast<int>(code)
        << "\"/>\n    </properties>\n";
    xml << "    <testcase classname=\"library\" name=\"library.load\" time=\"0\">\n";
    xml << "      <failure message=\"" << escaped(message) << "\" type=\"" << type << "\">" << escaped(message);
    if (!hint.empty()) xml << "\n" << escaped(hint);
    xml << "</failure>\n";
    xml << "    </testcase>\n  </testsuite>\n</testsuites>\n";
    return xml.str();
}
