// A DLL, and every file the bridge reads or writes for it, may have any
// name: paths are UTF-8 on the Linux side and reach the bridge program's
// wide Windows API intact. Here the DLL lies in "dï r" as "wäve ü.dll",
// an input and the bridge's own job folder (under TMPDIR) are named the
// same way, and each command on it gives what it gives on the DLL's own
// path.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "run_modhost.h"
#include "wav_io.h"
#include "windows_builds.h"

namespace {

namespace fs = std::filesystem;

// Names no ANSI code page spells whole: Latin letters with marks, and Greek.
const std::string kFolder = "d\xc3\xaf r";                                   // "dï r"
const std::string kDll = "w\xc3\xa4ve \xc3\xbc.dll";                         // "wäve ü.dll"
const std::string kInput = "\xce\xba\xcf\x8d\xce\xbc\xce\xb1 \xc3\xbc.wav";  // "κύμα ü.wav"

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets an environment variable for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_.empty())
            unsetenv(name_);
        else
            setenv(name_, old_.c_str(), 1);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::string old_;
};

class BridgePaths : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = freshFolder("bridge-paths") + "/" + kFolder;
        fs::create_directories(root_);
        // The bridge's job folders land in a folder of such a name too.
        temp_ = root_ + "/tmp \xc3\xa9";
        fs::create_directories(temp_);
        std::vector<float> square(4410);
        for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 300 < 150 ? -0.5f : 0.5f;
        writeWav(root_ + "/" + kInput, 44100, 1, square);
        writeWav(root_ + "/square.wav", 44100, 1, square);
    }

    // The DLL `file` of `preset` copied to ".../dï r/<preset>/wäve ü.dll".
    std::string copied(const std::string& preset, const std::string& file) const {
        const std::string folder = root_ + "/" + preset;
        fs::create_directories(folder);
        const std::string path = folder + "/" + kDll;
        fs::copy_file(windowsPluginPath(preset, file), path, fs::copy_options::overwrite_existing);
        return path;
    }

    std::string root_, temp_;
};

TEST_F(BridgePaths, InfoDescribesTheDllAsOnItsOwnPath) {
    const ScopedVariable temp("TMPDIR", temp_);
    for (const std::string& preset : windowsPresets()) {
        SCOPED_TRACE(preset);
        const std::string path = copied(preset, "wavebank.dll");
        const ModhostRun run = runModhost({"info", path, "--json"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const ModhostRun own = runModhost({"info", windowsPluginPath(preset, "wavebank.dll"), "--json"});
        ASSERT_EQ(own.exitCode, 0) << own.err;
        nlohmann::json a = nlohmann::json::parse(run.out), b = nlohmann::json::parse(own.out);
        EXPECT_EQ(a["file"], path);
        a.erase("file");
        b.erase("file");
        EXPECT_EQ(a, b);

        const ModhostRun text = runModhost({"info", path});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        EXPECT_EQ(text.out.rfind("file:        " + path + "\n", 0), 0u) << text.out;
    }
}

// The render reads its input from a file of such a name, and the bridge
// reads it again from its job folder: the same bits as from plain names.
// In the C locale too, whose charset spells no such name (Wine turns
// Windows names into Linux ones in the locale's charset).
TEST_F(BridgePaths, RenderGivesTheBitsOfTheDllsOwnPath) {
    const ScopedVariable temp("TMPDIR", temp_);
    const ScopedVariable locale("LC_ALL", "C");
    for (const std::string& preset : windowsPresets()) {
        SCOPED_TRACE(preset);
        const std::string path = copied(preset, "wavebank.dll");
        const std::string out = root_ + "/" + preset + "/\xc3\xa9" + "crit.wav";
        const ModhostRun run = runModhost({"render", path, "-o", out, "--seconds", "0.1", "--pin", "Wave=Saw",
                                           "--input", "Sync=" + root_ + "/" + kInput});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string plain = root_ + "/" + preset + "/plain.wav";
        const ModhostRun own =
            runModhost({"render", windowsPluginPath(preset, "wavebank.dll"), "-o", plain, "--seconds", "0.1", "--pin",
                        "Wave=Saw", "--input", "Sync=" + root_ + "/square.wav"});
        ASSERT_EQ(own.exitCode, 0) << own.err;
        const std::string rendered = slurp(out);
        EXPECT_GT(rendered.size(), 44u);
        EXPECT_TRUE(rendered == slurp(plain));
    }
}

TEST_F(BridgePaths, ValidateRunsItsChecksOnTheDll) {
    const ScopedVariable temp("TMPDIR", temp_);
    for (const std::string& preset : windowsPresets()) {
        SCOPED_TRACE(preset);
        const std::string path = copied(preset, "wavebank.dll");
        // The load, the exports read from the file, and checks that load
        // the DLL under the allocation ledger.
        const ModhostRun run = runModhost({"validate", path, "--json", "--seed", "3", "--only",
                                           "^(exports\\.interface|process\\.guards|alloc\\.audio-path)$"});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_TRUE(report.is_object() && report.contains("checks")) << run.out << run.err;
        EXPECT_EQ(report["checks"].size(), 3u) << run.out;
        for (const nlohmann::json& check : report["checks"]) EXPECT_EQ(check["status"], "passed") << check.dump();
    }
}

TEST_F(BridgePaths, BenchMeasuresTheDll) {
    const ScopedVariable temp("TMPDIR", temp_);
    for (const std::string& preset : windowsPresets()) {
        SCOPED_TRACE(preset);
        const ModhostRun run =
            runModhost({"bench", copied(preset, "beatdelay.dll"), "--seconds", "0.02", "--runs", "1", "--json"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_FALSE(nlohmann::json::parse(run.out)["configurations"].empty()) << run.out;
    }
}

// A crash: the bridge writes its account into the job folder, and names
// the module by its own name.
TEST_F(BridgePaths, ACrashIsReportedWithTheDllsName) {
    const ScopedVariable temp("TMPDIR", temp_);
    const ScopedVariable locale("LC_ALL", "C");
    for (const std::string& preset : windowsPresets()) {
        SCOPED_TRACE(preset);
        const ModhostRun run = runModhost({"info", copied(preset, "broken/broken_crash_in_create.dll")});
        EXPECT_EQ(run.exitCode, 4) << run.err;
        EXPECT_EQ(run.err.rfind("modhost: the plug-in crashed: access violation writing address 0x0 (exception "
                                "0xc0000005) at " +
                                    kDll + "+0x",
                                0),
                  0u)
            << run.err;
    }
}

}  // namespace
