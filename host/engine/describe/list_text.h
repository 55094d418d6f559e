// The choices of a list pin, parsed from its list text.
//
// A list text names each choice as label=number, the choices joined by
// commas: "Off=0,On=1", "1 note=0,1/2 note=1". A label may hold blanks and
// any character but ',' and '='; a number is a decimal integer that fits
// the 16-bit selection of a list pin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ListChoice {
    std::string label;
    int16_t value = 0;
};

struct ParsedList {
    std::vector<ListChoice> choices;
    // Empty when the text is well formed; otherwise what is wrong with it
    // (choices holds the items before the fault).
    std::string problem;
};

ParsedList parseListText(std::string_view text);

// Labels and pin names match ignoring ASCII case when no exact match exists.
bool sameIgnoringCase(std::string_view a, std::string_view b);

// The choice with this label: exact match first, then ignoring case.
std::optional<ListChoice> findChoice(const std::vector<ListChoice>& choices, std::string_view label);
// The choice with this value (the first one when values repeat).
std::optional<ListChoice> choiceWithValue(const std::vector<ListChoice>& choices, int16_t value);
