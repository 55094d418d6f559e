// modhost validate LIB --against OTHER: a regression check of a plug-in
// against another build of it (the last release, say). The same fixed
// scenarios run through both libraries, each in a child process of its own,
// and every output is compared to the bit.
//
// The scenarios: every documented combination of the list and flag inputs
// (up to 64) with the stream inputs at their defaults, a slow ramp and a
// fixed random signal (44.1 kHz, blocks of 256); then the random signal at
// other rates and block sizes (1, 7, 1000), and a scenario in which every
// settable input steps through its values at fixed samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct JobSite;

struct AgainstDifference {
    std::string scenario;  // "random signal, 44100 Hz, blocks of 256"
    std::string pins;      // the pin configuration: "Wave=Saw (2), Unison=On (1)"
    std::string output;    // output pin name
    int64_t sample = 0;    // the first differing sample
    float a = 0.0f, b = 0.0f;
    int64_t differing = 0;  // samples that differ in this output
};

struct AgainstReport {
    std::string path, other;
    std::size_t scenarios = 0;
    std::size_t samplesPerScenario = 0;
    // Descriptions that differ (pin names, texts); a layout that differs
    // (pin count, directions, types) stops the comparison.
    std::vector<std::string> descriptionDifferences;
    bool layoutDiffers = false;
    std::vector<AgainstDifference> differences;  // the first difference of each output of each scenario
    std::string crash;                           // which library crashed or hung, and how

    bool identical() const { return descriptionDifferences.empty() && differences.empty() && crash.empty(); }
};

// Throws LoadError-like CommandError only for what is not the libraries'
// fault; a crash is reported in `crash`.
AgainstReport compareAgainst(const JobSite& path, const JobSite& other);

void printAgainstReport(std::ostream& out, const AgainstReport& report);
nlohmann::json againstReportAsJson(const AgainstReport& report);

// What validate --against does: compare, print (text or JSON), and answer
// the exit status: 0 identical, 1 different, 4 a library crashed or hung.
int runAgainst(const JobSite& path, const JobSite& other, bool json);
