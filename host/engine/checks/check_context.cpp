#include "engine/checks/check_context.h"

#include <cstring>
#include <sstream>

const char* checkStatusName(CheckStatus status) {
    switch (status) {
    case CheckStatus::Passed: return "passed";
    case CheckStatus::Failed: return "failed";
    case CheckStatus::Crashed: return "crashed";
    case CheckStatus::Warning: return "warning";
    case CheckStatus::Skipped: return "skipped";
    }
    return "?";
}

CheckContext::CheckContext(std::string path, PluginKind kind, uint64_t seed)
    : path_(std::move(path)), kind_(kind), random_(seed) {
    outcome_.seed = seed;
}

const SharedLibrary& CheckContext::library() {
    if (!library_) library_.emplace(SharedLibrary::open(path_));
    return *library_;
}

int64_t CheckContext::pick(int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random_);
}

bool CheckContext::fail(const std::string& expected, const std::string& seen, const std::string& context) {
    if (failed_) {
        ++outcome_.moreFailures;
        return false;
    }
    failed_ = true;
    outcome_.expected = expected;
    outcome_.seen = seen;
    outcome_.detail = context;
    return false;
}

void CheckContext::warn(const std::string& expected, const std::string& seen, const std::string& context) {
    if (failed_ || warned_) return;
    warned_ = true;
    outcome_.expected = expected;
    outcome_.seen = seen;
    outcome_.detail = context;
}

void CheckContext::skip(const std::string& why) {
    skipped_ = true;
    outcome_.detail = why;
}

CheckOutcome CheckContext::finish() {
    outcome_.status = failed_    ? CheckStatus::Failed
                      : warned_  ? CheckStatus::Warning
                      : skipped_ ? CheckStatus::Skipped
                                 : CheckStatus::Passed;
    return outcome_;
}

std::string describeSample(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::ostringstream out;
    out << "0x" << std::hex << bits << std::dec << " (" << value << ")";
    return out.str();
}
