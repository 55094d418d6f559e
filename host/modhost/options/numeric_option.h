// Numeric command-line values, read strictly: the whole text must be a
// number of the asked kind, finite and in range, and is taken exactly as
// typed (never wrapped, clamped or rounded into range). Anything else is a
// usage error (CommandError, exit status 2) that names the option and says
// which of the three it failed:
//
//   --seconds: "1s" is not a number
//   --seconds: "nan" is not a finite number
//   --rate: "48k" is not a whole number
//   --seed: -1 is out of range (0 to 18446744073709551615)
#pragma once

#include <cstdint>
#include <string>

double parseRealOption(const std::string& option, const std::string& text, double low, double high);
int64_t parseIntegerOption(const std::string& option, const std::string& text, int64_t low, int64_t high);
uint64_t parseUnsignedOption(const std::string& option, const std::string& text, uint64_t high = UINT64_MAX);

// The text of a number for messages: shortest form that reads back the same.
std::string numberText(double value);
