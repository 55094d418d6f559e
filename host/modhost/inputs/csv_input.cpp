#include "modhost/inputs/csv_input.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "engine/exit_code.h"

namespace {

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::optional<double> seconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

struct Row {
    int64_t time;
    PinValue value;
    int line;
};

}  // namespace

std::vector<RenderRequest::Change> readCsvInput(const std::string& path, const PinInfo& pin, CsvShape shape,
                                                int sampleRate) {
    const auto refuse = [&](int line, const std::string& why) {
        throw CommandError(ExitCode::Usage, path + (line > 0 ? ":" + std::to_string(line) : "") + ": " + why);
    };
    if (shape == CsvShape::Ramp && !pin.isStream())
        refuse(0, "pin \"" + pin.name + "\" is no stream; only streams can ramp (drop \":ramp\")");
    std::ifstream in(path);
    if (!in) refuse(0, "cannot be opened");

    std::vector<Row> rows;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        text = trimmed(text);
        if (text.empty() || text[0] == '#') continue;
        const std::size_t comma = text.find(',');
        const auto time = comma == std::string::npos ? std::nullopt : seconds(trimmed(text.substr(0, comma)));
        if (!time) {
            if (rows.empty() && line == 1) continue;  // a header
            refuse(line, "expected TIME,VALUE with the time in seconds, got \"" + text + "\"");
        }
        if (*time < 0.0) refuse(line, "the time lies before 0");
        if (*time * sampleRate >= 0x1p62) refuse(line, "the time lies beyond any render");
        const int64_t sample = std::llround(*time * sampleRate);
        if (!rows.empty() && sample < rows.back().time) refuse(line, "the time goes back; rows must be in time order");
        PinValue value;
        try {
            value = resolvePinValue(pin, trimmed(text.substr(comma + 1)));
        } catch (const CommandError& e) {
            refuse(line, e.what());
        }
        if (value.ramp) refuse(line, "a row holds one value, not a ramp (use :ramp for ramps between rows)");
        if (!rows.empty() && sample == rows.back().time)
            rows.back() = {sample, value, line};  // two rows at one sample: the later wins
        else
            rows.push_back({sample, value, line});
    }
    if (rows.empty()) refuse(0, "holds no TIME,VALUE row");

    std::vector<RenderRequest::Change> changes;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        PinValue value = rows[i].value;
        if (shape == CsvShape::Ramp && i + 1 < rows.size()) {
            // The segment's last sample sits one sample before the next
            // row, so it holds the line's value there.
            const double length = static_cast<double>(rows[i + 1].time - rows[i].time);
            const double step = (static_cast<double>(rows[i + 1].value.from) - value.from) / length;
            value.ramp = true;
            value.to = static_cast<float>(static_cast<double>(value.from) + step * (length - 1.0));
            value.shown = "ramp " + rows[i].value.shown + " to " + rows[i + 1].value.shown;
        }
        changes.push_back({rows[i].time, pin.index, value});
    }
    return changes;
}
