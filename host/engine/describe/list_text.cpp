#include "engine/describe/list_text.h"

#include <cctype>
#include <charconv>
#include <set>

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

ParsedList parseListText(std::string_view text) {
    ParsedList parsed;
    if (text.empty()) {
        parsed.problem = "empty list text";
        return parsed;
    }
    std::set<std::string> labels;
    std::set<int16_t> values;
    std::size_t position = 0;
    int item = 1;
    while (true) {
        const std::size_t comma = text.find(',', position);
        const std::string_view entry =
            text.substr(position, comma == std::string_view::npos ? std::string_view::npos : comma - position);
        const std::string where = "item " + std::to_string(item) + " \"" + std::string(entry) + "\"";
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            parsed.problem = where + " has no '='";
            return parsed;
        }
        const std::string_view label = entry.substr(0, equals);
        const std::string_view number = entry.substr(equals + 1);
        if (label.empty()) {
            parsed.problem = where + " has an empty label";
            return parsed;
        }
        if (std::isspace(static_cast<unsigned char>(label.front())) ||
            std::isspace(static_cast<unsigned char>(label.back()))) {
            parsed.problem = where + " has blanks around its label";
            return parsed;
        }
        int value = 0;
        const char* first = number.data();
        const char* last = number.data() + number.size();
        const auto [end, error] = std::from_chars(first, last, value);
        if (number.empty() || error != std::errc() || end != last) {
            parsed.problem = where + " has no decimal number after '='";
            return parsed;
        }
        if (value < INT16_MIN || value > INT16_MAX) {
            parsed.problem = where + " has a number outside the 16-bit range";
            return parsed;
        }
        if (!labels.insert(std::string(label)).second) {
            parsed.problem = where + " repeats the label \"" + std::string(label) + "\"";
            return parsed;
        }
        if (!values.insert(static_cast<int16_t>(value)).second) {
            parsed.problem = where + " repeats the number " + std::to_string(value);
            return parsed;
        }
        parsed.choices.push_back({std::string(label), static_cast<int16_t>(value)});
        if (comma == std::string_view::npos) break;
        position = comma + 1;
        ++item;
    }
    return parsed;
}

std::optional<ListChoice> findChoice(const std::vector<ListChoice>& choices, std::string_view label) {
    for (const ListChoice& choice : choices)
        if (choice.label == label) return choice;
    for (const ListChoice& choice : choices)
        if (sameIgnoringCase(choice.label, label)) return choice;
    return std::nullopt;
}

std::optional<ListChoice> choiceWithValue(const std::vector<ListChoice>& choices, int16_t value) {
    for (const ListChoice& choice : choices)
        if (choice.value == value) return choice;
    return std::nullopt;
}
