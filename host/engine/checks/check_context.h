// CheckContext: what one validation check has to hand (the plug-in, its
// kind, a seeded random source) and where it records what it saw.
//
// A check records every deviation through fail() or warn(); the first
// failure is the one reported (later ones are counted), so a check keeps
// going after a failure only where that is safe. A check that throws is
// failed with the exception's message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "plugin_kind.h"
#include "shared_library.h"

enum class CheckStatus { Passed, Failed, Crashed, Warning, Skipped };

const char* checkStatusName(CheckStatus status);

// What a check found, as reported.
struct CheckOutcome {
    std::string name;
    CheckStatus status = CheckStatus::Passed;
    std::string expected;  // failures and warnings: what the contract asks
    std::string seen;      // what the plug-in did
    std::string detail;    // passes: what was covered; others: context
    int moreFailures = 0;  // further failures after the reported one
    double seconds = 0.0;
    uint64_t seed = 0;  // the run's seed this outcome came from (--seed reproduces it)
    int round = 0;      // --repeat: which round, from 0
};

class CheckContext {
public:
    CheckContext(std::string path, PluginKind kind, uint64_t seed);

    const std::string& path() const { return path_; }
    PluginKind kind() const { return kind_; }
    bool newer() const { return kind_ == PluginKind::Module; }
    // The plug-in, loaded on first use (in the check's own process).
    const SharedLibrary& library();
    std::mt19937_64& random() { return random_; }
    // A number in [low, high], from the seeded source.
    int64_t pick(int64_t low, int64_t high);

    // Records a failure; returns false so that `if (!ctx.fail(...)) return;`
    // reads naturally.
    bool fail(const std::string& expected, const std::string& seen, const std::string& context = {});
    // Fails unless `ok`; `seen` is evaluated only on failure.
    template <typename Seen>
    bool expect(bool ok, const std::string& expected, Seen&& seen, const std::string& context = {}) {
        if (ok) return true;
        return fail(expected, seen(), context);
    }
    void warn(const std::string& expected, const std::string& seen, const std::string& context = {});
    void skip(const std::string& why);
    // What a passing check covered.
    void note(const std::string& detail) {
        if (!failed_ && !warned_) outcome_.detail = detail;
    }

    bool failed() const { return failed_; }
    CheckOutcome finish();

private:
    std::string path_;
    PluginKind kind_;
    std::optional<SharedLibrary> library_;
    std::mt19937_64 random_;
    CheckOutcome outcome_;
    bool failed_ = false;
    bool warned_ = false;
    bool skipped_ = false;
};

// Hex of a float's bits and its value, for messages: "0x7fc00000 (nan)".
std::string describeSample(float value);
