#include "modhost/inputs/timeline_template.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sandbox/job_site.h"
#include "engine/exit_code.h"
#include "engine/describe/pin_value.h"
#include "modhost/report/render_summary.h"

namespace {

using nlohmann::ordered_json;

constexpr double kBpm = 120.0;

std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// A tempo stream carries beats per minute as its value: 120 on the pin is
// 120 BPM. Its default text ("120") read in volts, as every stream's is,
// gives 12, no tempo to start a piece from; the text's own number is. The
// tempo stream is the one called BPM, as --midi and play --transport find
// it.
bool isTempo(const PinInfo& pin) {
    if (!pin.isStream()) return false;
    std::string name = pin.name;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name == "BPM";
}

// The start value of every pin: its default, and for a tempo the default
// text's number itself (120 BPM).
PinValue startValue(const PinInfo& pin) {
    PinValue value = defaultPinValue(pin);
    if (!isTempo(pin)) return value;
    double bpm = kBpm;
    if (pin.defaultText) {
        char* end = nullptr;
        const double typed = std::strtod(pin.defaultText->c_str(), &end);
        if (end != pin.defaultText->c_str() && *end == '\0' && std::isfinite(typed) && typed > 0.0) bpm = typed;
    }
    return resolvePinValue(pin, number(bpm));
}

// The start value as a timeline takes it back.
std::string startText(const PinInfo& pin, const PinValue& value) {
    if (pin.isStream()) return number(value.from);
    if (pin.isList())
        if (const auto choice = choiceWithValue(pin.list.choices, static_cast<int16_t>(value.word)))
            return choice->label;
    return std::to_string(value.word);
}

std::string pinLine(const PinInfo& pin, const PinValue& start) {
    std::string line = pin.name + " (" + datatypeName(pin.datatype) + "): starts at ";
    if (isTempo(pin)) {
        // In the render summary's words: "BPM = 120 (1200 V)".
        line += streamValueText(start) + ", " + number(start.from) +
                " BPM: a tempo stream carries beats per minute, the number itself";
        if (pin.defaultText)
            line += " (its default text \"" + *pin.defaultText + "\" read in volts would be " +
                    number(static_cast<double>(*streamDefault(pin))) + ")";
        line += "; a number, volts (5V) or ramp:FROM:TO";
    } else if (pin.isStream()) {
        line += streamValueText(start) + "; a number (0.5), volts (5V) or ramp:FROM:TO";
        // A default text is read in volts: "5" is 0.5 on the pin.
        if (pin.defaultText && *pin.defaultText != number(start.from))
            line += "; its default text \"" + *pin.defaultText + "\" reads in volts";
    } else {
        line += start.shown;
    }
    if (pin.isList() && !pin.list.choices.empty()) {
        line += "; choices";
        for (std::size_t i = 0; i < pin.list.choices.size(); ++i)
            line += (i == 0 ? " " : ", ") + pin.list.choices[i].label + "=" + std::to_string(pin.list.choices[i].value);
    }
    if (pin.datatype == DtBool) line += "; 1 or 0";
    return line;
}

// Another value than the start, to show a change.
std::string exampleValue(const PinInfo& pin, const PinValue& start) {
    if (isTempo(pin)) return "ramp:" + number(start.from) + ":" + number(start.from + 20.0);
    if (pin.isStream()) return "ramp:" + number(start.from) + ":" + number(start.from + 0.1);
    if (pin.isList())
        for (const ListChoice& choice : pin.list.choices)
            if (choice.value != start.word) return choice.label;
    if (pin.datatype == DtBool) return start.word != 0 ? "0" : "1";
    return std::to_string(start.word + 1);
}

}  // namespace

std::string timelineTemplate(const PluginDescription& plugin) {
    ordered_json root;
    ordered_json comment = ordered_json::array(
        {"A timeline for modhost render --timeline FILE, made for " + plugin.name + " (" + plugin.path + ").",
         "\"start\" sets inputs before the render begins; \"changes\" changes them later.",
         "A change gives its time in exactly one of \"sample\", \"seconds\" or \"beat\" (quarter notes at \"bpm\").",
         "A value is what --pin takes: streams a number, volts (5V) or ramp:FROM:TO; lists a label or number.",
         "Every object may carry a \"comment\"; any other unknown key is refused.", "The inputs:"});
    ordered_json start = ordered_json::object();
    ordered_json changes = ordered_json::array();
    int example = 0;
    for (const PinInfo& pin : plugin.pins) {
        if (!pin.isInput()) continue;
        const PinValue value = startValue(pin);
        if (!pin.isStream() && !pin.isList() && pin.datatype != DtBool && pin.datatype != DtInt) continue;
        comment.push_back("  " + pinLine(pin, value));
        start[pin.name] = startText(pin, value);
        ordered_json change;
        const double seconds = 0.25 * ++example;
        switch (example % 3) {
        case 1:
            change["seconds"] = seconds;
            change["comment"] = "at " + number(seconds) + " s";
            break;
        case 2:
            change["sample"] = static_cast<int64_t>(seconds * 44100.0);
            change["comment"] = "at sample " + std::to_string(static_cast<int64_t>(seconds * 44100.0)) + " (" +
                                number(seconds) + " s at 44100 Hz)";
            break;
        default:
            change["beat"] = seconds * kBpm / 60.0;
            change["comment"] =
                "at beat " + number(seconds * kBpm / 60.0) + " (" + number(seconds) + " s at " + number(kBpm) + " BPM)";
            break;
        }
        change["pin"] = pin.name;
        change["value"] = exampleValue(pin, value);
        changes.push_back(change);
    }
    root["comment"] = comment;
    root["bpm"] = kBpm;
    root["start"] = start;
    root["changes"] = changes;
    return root.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

namespace {

// How long a Windows plug-in may take to describe itself in its bridge.
constexpr double kDescribeSeconds = 30.0;

}  // namespace

void addTimelineTemplateCommand(CLI::App& app, std::function<int()>& run) {
    struct Options {
        std::string library;
        std::string output;
        bool overwrite = false;
    };
    auto options = std::make_shared<Options>();
    CLI::App* command = app.add_subcommand(
        "timeline-template", "Write an example --timeline file for a plug-in, explained in \"comment\" fields");
    command->add_option("LIB", options->library, "Plug-in library file (path)")->required();
    command->add_option("-o,--output", options->output, "File to write (default: standard output)");
    command->add_flag("--overwrite", options->overwrite, "Replace an existing output file");
    command->footer(exitCodeTable());
    command->callback([&run, options] {
        run = [options] {
            const std::string text = timelineTemplate(describeLibrary(options->library, kDescribeSeconds));
            if (options->output.empty() || options->output == "-") {
                std::cout << text;
                return 0;
            }
            std::error_code error;
            if (!options->overwrite && std::filesystem::exists(options->output, error))
                throw CommandError(ExitCode::OutputExists,
                                   options->output + ": exists; give --overwrite to replace it");
            std::ofstream out(options->output);
            out << text;
            if (!out.flush()) throw CommandError(ExitCode::OutputFailed, options->output + ": cannot be written");
            std::cerr << "modhost: wrote " << options->output << "\n";
            return 0;
        };
    });
}
