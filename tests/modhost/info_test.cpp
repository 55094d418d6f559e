// modhost info: the description the program prints is the module's own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_modhost.h"

namespace {

struct InfoCase {
    const char* file;
    const char* generation;
    const char* name;
    const char* identifier;
    std::vector<std::string> exports;
    std::vector<std::string> pins;  // "name/direction/datatype/default"
};

const InfoCase kCases[] = {
    {"libwavebank.so",
     "newer",
     "Kestrin Vorstel SE",
     "Kestrin Vorstel SE",
     {"getModuleProperties", "makeModule"},
     {"Pitch/input/stream/5", "Wave/input/list/1", "Sync/input/stream/0", "Detune/input/stream/1",
      "Unison/input/list/0", "On/Off/input/list/1", "Output/output/stream/0"}},
    {"libbeatdelay.so",
     "older",
     "Tessaly Quaverly",
     "Tessaly Quaverly Time",
     {"main"},
     {"BPM/input/stream/120", "quantize/input/list/1", "dotted/input/list/0", "delay time/output/stream/-"}},
};

TEST(ModhostInfo, JsonParsesAndMatchesTheModule) {
    for (const InfoCase& c : kCases) {
        SCOPED_TRACE(c.file);
        const ModhostRun run = runModhost({"info", pluginPath(c.file), "--json"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const nlohmann::json info = nlohmann::json::parse(run.out);
        EXPECT_EQ(info["generation"], c.generation);
        EXPECT_EQ(info["name"], c.name);
        EXPECT_EQ(info["identifier"], c.identifier);
        EXPECT_EQ(info["exports"].get<std::vector<std::string>>(), c.exports);
        std::vector<std::string> pins;
        for (const auto& pin : info["pins"])
            pins.push_back(pin["name"].get<std::string>() + "/" + pin["direction"].get<std::string>() + "/" +
                           pin["datatype"].get<std::string>() + "/" +
                           (pin["default"].is_null() ? std::string("-") : pin["default"].get<std::string>()));
        EXPECT_EQ(pins, c.pins);
    }
}

TEST(ModhostInfo, ListChoicesAreParsedFromTheListTexts) {
    const nlohmann::json osc = nlohmann::json::parse(runModhost({"info", pluginPath("libwavebank.so"), "--json"}).out);
    const auto& wave = osc["pins"][1]["choices"];
    ASSERT_EQ(wave.size(), 32u);
    EXPECT_EQ(wave[0]["label"], "Sine");
    EXPECT_EQ(wave[0]["value"], 1);
    EXPECT_EQ(wave[17]["label"], "Sine f2");
    EXPECT_EQ(wave[31]["value"], 32);
    EXPECT_EQ(osc["pins"][5]["choices"][0]["label"], "On");  // "On=1,Off=0" keeps its order
    EXPECT_EQ(osc["pins"][5]["choices"][0]["value"], 1);

    const nlohmann::json tempo =
        nlohmann::json::parse(runModhost({"info", pluginPath("libbeatdelay.so"), "--json"}).out);
    const auto& notes = tempo["pins"][1]["choices"];
    ASSERT_EQ(notes.size(), 7u);
    EXPECT_EQ(notes[1]["label"], "1/2 note");
    EXPECT_EQ(notes[6]["value"], 6);
    EXPECT_EQ(tempo["about"].get<std::string>().rfind("Tessaly | Quaverly Time v1.0\n", 0), 0u);
}

TEST(ModhostInfo, TextTableShowsGenerationAndPins) {
    const ModhostRun run = runModhost({"info", pluginPath("libbeatdelay.so")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("generation:  older"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1/64 note=6"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("delay time"), std::string::npos) << run.out;
}

TEST(ModhostInfo, FailuresHaveTheirOwnExitCodes) {
    EXPECT_EQ(runModhost({"info", "/nonexistent/libnothing.so"}).exitCode, 3);
    // A shared library that is no plug-in.
    const ModhostRun notPlugin = runModhost({"info", std::string(MODHOST_PROGRAM)});
    EXPECT_EQ(notPlugin.exitCode, 3) << notPlugin.err;
    EXPECT_EQ(runModhost({"info"}).exitCode, 2);
    EXPECT_EQ(runModhost({"info", pluginPath("libwavebank.so"), "--no-such-option"}).exitCode, 2);
    EXPECT_EQ(runModhost({"frobnicate"}).exitCode, 2);
    const ModhostRun help = runModhost({"info", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
}

}  // namespace

// Which modhost made a report: --version, and the same in every --json
// report (info, validate, bench here).
TEST(ModhostInfo, VersionAndJsonReportsNameTheBuild) {
    const ModhostRun version = runModhost({"--version"});
    ASSERT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out.rfind("modhost 0.9\ngit: ", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("plug-in kernels: sse2, avx2"), std::string::npos) << version.out;

    const std::vector<std::vector<std::string>> commands = {
        {"info", pluginPath("libwavebank.so"), "--json"},
        {"validate", pluginPath("libbeatdelay.so"), "--json", "--only", "^exports"},
        {"bench", pluginPath("libbeatdelay.so"), "--json", "--seconds", "0.01", "--runs", "1"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        const ModhostRun run = runModhost(command);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const nlohmann::json build = nlohmann::json::parse(run.out).at("modhost");
        EXPECT_EQ(build.at("version"), "0.9");
        EXPECT_FALSE(build.at("git").get<std::string>().empty());
        EXPECT_EQ(build.at("instructionSets"), nlohmann::json::array({"sse2", "avx2"}));
    }
}
