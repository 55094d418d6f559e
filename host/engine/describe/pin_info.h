// PinInfo: one pin's description as modhost shows and uses it, the same
// for both interface generations. The texts are copied out of the plug-in,
// so a PinInfo outlives the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "legacy_records.h"
#include "engine/describe/list_text.h"
#include "records.h"

struct PinInfo {
    int32_t index = 0;
    std::string name;  // "" when the plug-in gave no name
    bool hasName = false;
    int32_t direction = DirectionInput;
    int32_t datatype = DtFloatStream;
    std::optional<std::string> defaultText;  // none when the plug-in gave none
    std::optional<std::string> listText;
    ParsedList list;           // the parsed choices (list pins with a list text only)
    bool hasVariable = false;  // the description names a bound variable
    int32_t flags = 0;         // newer generation only (kPinRepeat)

    bool isInput() const { return direction == DirectionInput; }
    bool isOutput() const { return direction == DirectionOutput; }
    bool isStream() const { return datatype == DtFloatStream; }
    bool isList() const { return datatype == DtEnum; }
};

PinInfo makePinInfo(int32_t index, const PinProperties& record);
PinInfo makePinInfo(int32_t index, const LegacyPinProperties& record);

// "input" / "output" / "direction N".
std::string directionName(int32_t direction);
// "stream", "list", "bool", "int", "forwarded" or "type N".
std::string datatypeName(int32_t datatype);

// The value a stream pin starts from when nobody sets it: its default text
// read in volts, on the host's scale of 1.0 = 10 V (Pitch "5" is 0.5).
// Nothing when the pin has no default or the text is no number.
std::optional<float> streamDefault(const PinInfo& pin);
// The selection a list, int or bool pin starts from: its default text as an
// integer. Nothing when it has none or it is no integer.
std::optional<int32_t> integerDefault(const PinInfo& pin);
