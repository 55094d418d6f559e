// Finding the input pin a scripted input names (exact, then ignoring
// case), with an error that lists the inputs there are.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/describe/pin_info.h"

// Throws CommandError(Usage): `what` says where the name came from.
const PinInfo& inputPinNamed(const std::vector<PinInfo>& pins, const std::string& name, const std::string& what);
// Nothing when there is no such input.
std::optional<PinInfo> findInputPin(const std::vector<PinInfo>& pins, const std::string& name);
// The same, as the pin's number.
std::optional<int32_t> findInputPinIndex(const std::vector<PinInfo>& pins, const std::string& name);
