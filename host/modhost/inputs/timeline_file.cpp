#include "modhost/inputs/timeline_file.h"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/exit_code.h"
#include "modhost/inputs/input_pins.h"

namespace {

using nlohmann::json;

class Reader {
public:
    Reader(std::string path, const std::vector<PinInfo>& pins) : path_(std::move(path)), pins_(pins) {}

    [[noreturn]] void refuse(const std::string& where, const std::string& why) const {
        throw CommandError(ExitCode::Usage, path_ + ": " + (where.empty() ? "" : where + ": ") + why);
    }

    void onlyKeys(const json& object, const std::string& where, const std::set<std::string>& keys) const {
        if (!object.is_object()) refuse(where, "expected an object");
        for (const auto& [key, value] : object.items())
            if (key != "comment" && keys.count(key) == 0) refuse(where, "unknown key \"" + key + "\"");
    }

    PinValue value(const PinInfo& pin, const json& given, const std::string& where) const {
        std::string text;
        if (given.is_string())
            text = given.get<std::string>();
        else if (given.is_number())
            text = given.dump();
        else if (given.is_boolean())
            text = given.get<bool>() ? "1" : "0";
        else
            refuse(where, "a value is a string or a number");
        try {
            return resolvePinValue(pin, text);
        } catch (const CommandError& e) {
            refuse(where, e.what());
        }
    }

    const PinInfo& pin(const json& name, const std::string& where) const {
        if (!name.is_string()) refuse(where, "\"pin\" names a pin with a string");
        try {
            return inputPinNamed(pins_, name.get<std::string>(), "pin");
        } catch (const CommandError& e) {
            refuse(where, e.what());
        }
    }

    double number(const json& given, const std::string& where, const std::string& key) const {
        if (!given.is_number()) refuse(where, "\"" + key + "\" must be a number");
        const double value = given.get<double>();
        if (!std::isfinite(value) || value < 0.0) refuse(where, "\"" + key + "\" must be 0 or more");
        return value;
    }

private:
    std::string path_;
    const std::vector<PinInfo>& pins_;
};

}  // namespace

TimelinePlan readTimelineFile(const std::string& path, const std::vector<PinInfo>& pins, int sampleRate,
                              int64_t frames) {
    const Reader reader(path, pins);
    std::ifstream in(path);
    if (!in) reader.refuse("", "cannot be opened");
    json root;
    try {
        root = json::parse(in, nullptr, true, true);  // comments (// and /* */) are allowed too
    } catch (const json::parse_error& e) {
        reader.refuse("", std::string("not JSON: ") + e.what());
    }
    reader.onlyKeys(root, "", {"bpm", "start", "changes"});

    std::optional<double> bpm;
    if (root.contains("bpm")) {
        // One message for 0, -120 and "fast": each is short of the one rule.
        const json& given = root["bpm"];
        if (!given.is_number() || !std::isfinite(given.get<double>()) || given.get<double>() <= 0.0)
            reader.refuse("bpm", "\"bpm\" must be a number above 0");
        bpm = given.get<double>();
    }
    TimelinePlan plan;
    if (root.contains("start")) {
        if (!root["start"].is_object()) reader.refuse("start", "expected an object of PIN: VALUE");
        for (const auto& [name, given] : root["start"].items()) {
            if (name == "comment") continue;
            const PinInfo& pin = reader.pin(name, "start");
            plan.start.emplace_back(pin.index, reader.value(pin, given, "start." + name));
        }
    }
    if (root.contains("changes")) {
        const json& changes = root["changes"];
        if (!changes.is_array()) reader.refuse("changes", "expected an array");
        for (std::size_t i = 0; i < changes.size(); ++i) {
            const std::string where = "changes[" + std::to_string(i) + "]";
            const json& change = changes[i];
            reader.onlyKeys(change, where, {"sample", "seconds", "beat", "pin", "value"});
            const int times = static_cast<int>(change.contains("sample")) +
                              static_cast<int>(change.contains("seconds")) + static_cast<int>(change.contains("beat"));
            if (times != 1) reader.refuse(where, "give its time in exactly one of \"sample\", \"seconds\", \"beat\"");
            if (!change.contains("pin") || !change.contains("value"))
                reader.refuse(where, "needs \"pin\" and \"value\"");
            double sample = 0.0;
            if (change.contains("sample")) {
                sample = reader.number(change["sample"], where, "sample");
                if (sample != std::floor(sample)) reader.refuse(where, "\"sample\" must be a whole number");
            } else if (change.contains("seconds")) {
                sample = reader.number(change["seconds"], where, "seconds") * sampleRate;
            } else {
                if (!bpm) reader.refuse(where, "a time in beats needs \"bpm\" at the top");
                sample = reader.number(change["beat"], where, "beat") * 60.0 / *bpm * sampleRate;
            }
            if (sample >= static_cast<double>(frames))
                reader.refuse(where, "lies at or after the end of the render (" + std::to_string(frames) + " samples)");
            const PinInfo& pin = reader.pin(change["pin"], where);
            plan.changes.push_back({std::llround(sample), pin.index, reader.value(pin, change["value"], where)});
        }
    }
    return plan;
}
