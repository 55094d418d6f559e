// modhost on files that are no plug-in for it: every subcommand names the
// same cause in the same words, --json reports it, and for a library of the
// other word size or a Windows DLL it says what to use instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "run_modhost.h"

namespace {

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The first bytes of an ELF shared library: class, little-endian, ET_DYN
// and the machine. Enough for anything that reads the header.
std::vector<unsigned char> elfHeader(bool is64, uint16_t machine) {
    std::vector<unsigned char> bytes(is64 ? 64 : 52, 0);
    const unsigned char ident[] = {0x7f, 'E', 'L', 'F', static_cast<unsigned char>(is64 ? 2 : 1), 1, 1};
    std::copy(std::begin(ident), std::end(ident), bytes.begin());
    bytes[16] = 3;  // ET_DYN
    bytes[18] = static_cast<unsigned char>(machine & 0xff);
    bytes[19] = static_cast<unsigned char>(machine >> 8);
    return bytes;
}

// A DOS stub pointing at a PE header for x86_64.
std::vector<unsigned char> peHeader() {
    std::vector<unsigned char> bytes(0x100, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3c] = 0x80;
    bytes[0x80] = 'P';
    bytes[0x81] = 'E';
    bytes[0x84] = 0x64;
    bytes[0x85] = 0x86;
    return bytes;
}

struct FileCase {
    const char* what;
    std::string path;
    const char* cause;   // the JSON report's error.cause
    const char* reason;  // in the message of every subcommand
    const char* hint;    // in the hint, "" for none
};

class ModhostLoadFailure : public ::testing::Test {
protected:
    void SetUp() override {
        folder = freshFolder("load");
        std::ofstream(folder + "/notes.so") << "just some text\nthat is named like a library\n";
        std::ofstream(folder + "/empty.so");
        std::filesystem::create_directory(folder + "/folder.so");
        constexpr bool is64 = sizeof(void*) == 8;
        writeBytes(folder + "/other.so", elfHeader(!is64, is64 ? 3 : 62));  // i386 / x86_64
        writeBytes(folder + "/arm.so", elfHeader(true, 183));
        writeBytes(folder + "/plugin.dll", peHeader());
        cases = {
            {"missing", folder + "/absent.so", "missing", "no such file", ""},
            {"text", folder + "/notes.so", "text", "a text file, not a shared library", ""},
            {"empty", folder + "/empty.so", "empty", "an empty file", ""},
            {"directory", folder + "/folder.so", "directory", "a directory", ""},
            {"unrelated", brokenPath("unrelated"), "not-a-plugin", "not a plug-in: exports neither", ""},
            {"word size", folder + "/other.so", "other-word-size", is64 ? "32-bit ELF file for i386" : "64-bit ELF",
             is64 ? "linux32/bin/modhost" : "linux64/bin/modhost"},
            {"machine", folder + "/arm.so", "other-machine", "ELF file for AArch64", ""},
            {"windows program", folder + "/plugin.dll", "not-shared",
             "a Windows PE file for x86_64 but not a DLL (a program)", ""},
        };
    }
    std::string folder;
    std::vector<FileCase> cases;
};

TEST_F(ModhostLoadFailure, EverySubcommandGivesTheSameReason) {
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string wav = folder + "/never.wav";
        const ModhostRun info = runModhost({"info", c.path});
        const ModhostRun render = runModhost({"render", c.path, "-o", wav});
        const ModhostRun validate = runModhost({"validate", c.path});
        for (const ModhostRun* run : {&info, &render, &validate}) {
            EXPECT_EQ(run->exitCode, 3) << run->err;
            EXPECT_NE(run->err.find(c.path + ": "), std::string::npos) << run->err;
            EXPECT_NE(run->err.find(c.reason), std::string::npos) << run->err;
            if (*c.hint != '\0') {
                EXPECT_NE(run->err.find(c.hint), std::string::npos) << run->err;
            }
        }
        EXPECT_EQ(info.err, validate.err);
        EXPECT_EQ(info.err, render.err);
        EXPECT_FALSE(std::filesystem::exists(wav));
    }
}

TEST_F(ModhostLoadFailure, JsonReportsTheCause) {
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* command : {"info", "validate"}) {
            SCOPED_TRACE(command);
            const ModhostRun run = runModhost({command, c.path, "--json"});
            EXPECT_EQ(run.exitCode, 3);
            const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
            ASSERT_FALSE(report.is_discarded()) << "stdout: " << run.out;
            EXPECT_EQ(report["file"], c.path);
            EXPECT_EQ(report["loadable"], false);
            EXPECT_EQ(report["error"]["cause"], c.cause);
            EXPECT_NE(report["error"]["message"].get<std::string>().find(c.reason), std::string::npos);
            if (*c.hint != '\0') {
                EXPECT_NE(report["error"]["hint"].get<std::string>().find(c.hint), std::string::npos);
            } else {
                EXPECT_TRUE(report["error"]["hint"].is_null());
            }
        }
    }
}

}  // namespace
