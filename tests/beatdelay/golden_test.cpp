// Golden digests: fixed scenarios rendered through the real plug-in, each
// reduced to a 64-bit FNV-1a digest of its output bits and one of the
// requests it made. The committed digests (golden/digests.txt) are the same
// for every target; a target whose arithmetic or event timing differs fails
// here.
//
// To update after an intended change: run the test, check the difference is
// the intended one, and copy the lines it prints into golden/digests.txt.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iomanip>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_fixture.h"

namespace {

const char kGolden[] =
#include "golden_digests.inc"
    ;

class Fnv1a {
public:
    void add(uint32_t word) {
        for (int shift = 0; shift < 32; shift += 8) {
            hash ^= (word >> shift) & 0xFFu;
            hash *= 0x100000001b3ull;
        }
    }
    uint64_t value() const { return hash; }

private:
    uint64_t hash = 0xcbf29ce484222325ull;
};

struct Scenario {
    const char* name;
    uint32_t clock;  // the host's clock at open
    int32_t blockSize;
    std::function<float(std::size_t)> tempo;        // BPM of sample i
    std::vector<int32_t> blocks;                    // block lengths, rendered back to back
    std::function<void(LegacyModuleHost&)> events;  // queued after open
    // Called before block b is rendered, for hosts that move their clock.
    std::function<void(LegacyModuleHost&, std::size_t)> beforeBlock;
};

std::vector<int32_t> repeat(int32_t length, int times) {
    return std::vector<int32_t>(static_cast<std::size_t>(times), length);
}

const float kEdgeTempos[] = {0.0f,
                             -0.0f,
                             -1.0f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::denorm_min(),
                             1e-38f,
                             3e38f,
                             std::numeric_limits<float>::max(),
                             0.5f,
                             1000.0f,
                             333.333f};

std::vector<Scenario> scenarios() {
    return {
        {"tempo-ramp", 0, 1024, [](std::size_t i) { return static_cast<float>(20.0 + 0.07 * static_cast<double>(i)); },
         repeat(256, 16),
         [](LegacyModuleHost& h) {
             for (uint32_t k = 0; k < 14; ++k)
                 h.addPinChange(293 * k, PinQuantize, legacy::StatusOneOff, static_cast<int32_t>(k % 9));
             for (uint32_t k = 0; k < 10; ++k)
                 h.addPinChange(411 * k + 5, PinDotted, legacy::StatusOneOff, static_cast<int32_t>(k % 3));
         },
         nullptr},
        {"edge-tempos",
         77777,
         512,
         [](std::size_t i) { return kEdgeTempos[i % std::size(kEdgeTempos)]; },
         {1, 7, 64, 1000, 3, 512, 2509},
         [](LegacyModuleHost& h) {
             const int32_t quantize[] = {0, 1, 2, 3, 4, 5, 6, 7, 0xFFFF, 0x12345, -1};
             const int32_t dotted[] = {0, 1, 2, 0x10001};
             for (uint32_t k = 0; k < 42; ++k)
                 h.addPinChange(77777 + 97 * k, PinQuantize, legacy::StatusOneOff, quantize[k % std::size(quantize)]);
             for (uint32_t k = 0; k < 30; ++k)
                 h.addPinChange(77777 + 131 * k + 1, PinDotted, legacy::StatusOneOff, dotted[k % std::size(dotted)]);
         },
         nullptr},
        {"status-and-sleep", 5000, 300, [](std::size_t i) { return 60.0f + static_cast<float>(i % 200); },
         repeat(128, 32),
         [](LegacyModuleHost& h) {
             const int32_t status[] = {2, 0, 1, 0, 2, 2, 1, 0, 0};
             for (uint32_t k = 0; k < 27; ++k)
                 h.addPinChange(5000 + 37 * k * k % 3000, k % 3, status[k % std::size(status)],
                                static_cast<int32_t>(k % 7));
             h.addEvent(5000 + 3500, legacy::EventData, 1, 2, 0);
         },
         nullptr},
        {"clock-wrap", 0xFFFFF800u, 256, [](std::size_t i) { return 90.0f + static_cast<float>(i % 64); },
         repeat(200, 24),
         [](LegacyModuleHost& h) {
             for (uint32_t k = 0; k < 20; ++k)
                 h.addPinChange(0xFFFFF800u + 211 * k, PinQuantize, legacy::StatusOneOff, static_cast<int32_t>(k % 7));
             h.addPinChange(0xFFFFFFFFu, PinDotted, legacy::StatusOneOff, 1);
             h.addPinChange(0x00000000u, PinDotted, legacy::StatusOneOff, 0);
             h.addPinChange(0x00000001u, PinDotted, legacy::StatusOneOff, 1);
         },
         [](LegacyModuleHost& h, std::size_t block) {
             if (block == 16) {  // the host jumps ahead: overdue events move up
                 h.script().sampleClock = 0x00000C00u;
                 h.resume();
             }
         }},
    };
}

std::string digestLine(const Scenario& s) {
    HostScript script;
    script.sampleClock = s.clock;
    script.pinCount = 4;
    LegacyModuleHost host(pluginPath(), script);
    host.setSampleRate(48000.0f);
    host.setBlockSize(s.blockSize);
    host.open();
    std::size_t total = 0;
    for (int32_t length : s.blocks) total += static_cast<std::size_t>(length);
    GuardedBuffer bpm(total);
    GuardedBuffer out(total);
    for (std::size_t i = 0; i < total; ++i) bpm[i] = s.tempo(i);
    EXPECT_TRUE(host.bindStream(PinBpm, bpm.data()));
    EXPECT_TRUE(host.bindStream(PinDelayTime, out.data()));
    host.clearRequests();
    s.events(host);

    int32_t start = 0;
    for (std::size_t b = 0; b < s.blocks.size(); ++b) {
        if (s.beforeBlock) s.beforeBlock(host, b);
        host.processBlock(start, s.blocks[b]);
        start += s.blocks[b];
    }
    EXPECT_TRUE(out.guardsIntact()) << s.name;
    EXPECT_TRUE(out.allWritten(0, static_cast<std::ptrdiff_t>(total))) << s.name;

    Fnv1a output;
    for (std::size_t i = 0; i < total; ++i) output.add(bitsOf(out[i]));
    Fnv1a requests;
    for (const HostRequest& r : host.requests()) {
        requests.add(static_cast<uint32_t>(r.opcode));
        requests.add(static_cast<uint32_t>(r.index));
        requests.add(static_cast<uint32_t>(r.value));
        requests.add(r.clock());
        requests.add(static_cast<uint32_t>(r.fourth));
    }
    std::ostringstream line;
    line << s.name << " output " << std::hex << std::setw(16) << std::setfill('0') << output.value() << " requests "
         << std::setw(16) << requests.value();
    return line.str();
}

// The non-comment lines of the golden file, keyed by scenario name.
std::map<std::string, std::string> goldenLines() {
    std::map<std::string, std::string> found;
    std::istringstream in(kGolden);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        found[line.substr(0, line.find(' '))] = line;
    }
    return found;
}

}  // namespace

TEST(BeatdelayGolden, DigestsMatchOnEveryTarget) {
    const std::map<std::string, std::string> golden = goldenLines();
    std::string actual;
    bool same = true;
    for (const Scenario& s : scenarios()) {
        const std::string line = digestLine(s);
        actual += line + "\n";
        const auto expected = golden.find(s.name);
        if (expected == golden.end() || expected->second != line) {
            same = false;
            ADD_FAILURE() << "scenario " << s.name << ": got \"" << line << "\", golden \""
                          << (expected == golden.end() ? std::string("(none)") : expected->second) << "\"";
        }
    }
    EXPECT_TRUE(same) << "digests of this build:\n" << actual;
}
