#include "modhost/options/numeric_option.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "engine/exit_code.h"

namespace {

[[noreturn]] void refuse(const std::string& option, const std::string& why) {
    throw CommandError(ExitCode::Usage, option + ": " + why);
}

// True when the text has the shape of a number (digits, sign, point,
// exponent), so "out of range" and "not a whole number" are told apart from
// "not a number".
bool numberShaped(const std::string& text) {
    double ignored = 0.0;
    const char* first = text.data();
    if (!text.empty() && text.front() == '+') ++first;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), ignored);
    return end == text.data() + text.size() && (error == std::errc() || error == std::errc::result_out_of_range);
}

template <typename T>
std::string rangeText(T low, T high) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "(" + text.
    std::string text = "(";
    if constexpr (std::is_floating_point_v<T>) {
        text.append(numberText(low)).append(" to ").append(numberText(high));
    } else {
        text.append(std::to_string(low)).append(" to ").append(std::to_string(high));
    }
    return text.append(")");
}

std::string quotedText(const std::string& text) {
    std::string quoted = "\"";
    return quoted.append(text).append("\"");
}

}  // namespace

std::string numberText(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc() ? std::string(buffer, end) : std::string("?");
}

double parseRealOption(const std::string& option, const std::string& text, double low, double high) {
    const char* first = text.data();
    if (!text.empty() && text.front() == '+') ++first;
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size()) refuse(option, quotedText(text) + " is not a number");
    if (error == std::errc::result_out_of_range) refuse(option, text + " is out of range " + rangeText(low, high));
    if (error != std::errc()) refuse(option, quotedText(text) + " is not a number");
    if (!std::isfinite(value)) refuse(option, quotedText(text) + " is not a finite number");
    if (value < low || value > high) refuse(option, text + " is out of range " + rangeText(low, high));
    return value;
}

int64_t parseIntegerOption(const std::string& option, const std::string& text, int64_t low, int64_t high) {
    int64_t value = 0;
    const char* first = text.data();
    if (!text.empty() && text.front() == '+') ++first;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size() || error == std::errc::invalid_argument) {
        if (numberShaped(text)) {
            double real = 0.0;
            std::from_chars(first, text.data() + text.size(), real);
            if (!std::isfinite(real)) refuse(option, quotedText(text) + " is not a finite number");
            // 1e3 or 48000.0 name a whole number exactly; 0.5 does not.
            if (real != std::floor(real)) refuse(option, quotedText(text) + " is not a whole number");
            if (real < static_cast<double>(low) || real > static_cast<double>(high))
                refuse(option, text + " is out of range " + rangeText(low, high));
            return static_cast<int64_t>(real);
        }
        refuse(option, quotedText(text) + " is not a number");
    }
    if (error == std::errc::result_out_of_range || value < low || value > high)
        refuse(option, text + " is out of range " + rangeText(low, high));
    return value;
}

uint64_t parseUnsignedOption(const std::string& option, const std::string& text, uint64_t high) {
    if (!text.empty() && text.front() == '-' && numberShaped(text))
        refuse(option, text + " is out of range " + rangeText<uint64_t>(0, high));
    uint64_t value = 0;
    const char* first = text.data();
    if (!text.empty() && text.front() == '+') ++first;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size() || error == std::errc::invalid_argument) {
        if (numberShaped(text)) refuse(option, quotedText(text) + " is not a whole number");
        refuse(option, quotedText(text) + " is not a number");
    }
    if (error == std::errc::result_out_of_range || value > high)
        refuse(option, text + " is out of range " + rangeText<uint64_t>(0, high));
    return value;
}
