// lv2:hardRTCapable is declared only where it is true: the allocation
// ledger of the host library, armed around the plug-in's run() alone (the
// test's host lays out every buffer before), sees no allocation or release
// in a run with notes, tempo changes and control changes, for a bundle
// that declares it: the oscillator, and the tempo module, whose event nodes
// come from a list of its own.
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include "allocation_ledger.h"
#include "lilv_host.h"

namespace {

struct Counted {
    unsigned long allocations = 0;
    unsigned long releases = 0;
};

// 200 periods of 256 frames, each with the events given and, every other
// period, a control port moved.
Counted countRuns(LilvHost& host, const std::vector<TimedMidi>& midi, float bpm, uint32_t port, float a, float b) {
    host.prepare(256, midi, bpm);
    host.runPrepared();  // the first run: whatever is made once
    Counted counted;
    for (int n = 0; n < 200; ++n) {
        *host.control(port) = n % 2 == 0 ? a : b;
        allocationLedgerArm();
        host.runPrepared();
        allocationLedgerDisarm();
        counted.allocations += allocationLedgerStretch()->allocations;
        counted.releases += allocationLedgerStretch()->releases;
    }
    return counted;
}

}  // namespace

TEST(Lv2Realtime, TheOscillatorRunsWithoutTheHeapAsItsBundleDeclares) {
    ASSERT_TRUE(allocationLedgerAvailable());
    LilvHost host({std::string(LV2_BUNDLE_DIR) + "/pinworks-wavebank.lv2"});
    ASSERT_TRUE(host.instantiate("https://www.pinworks.example/lv2/wavebank", 48000, {}));
    EXPECT_TRUE(host.declares(LV2_CORE__hardRTCapable));
    // Legato notes, a release back to a held note and the last release,
    // every period; the Wave port (1) moves every other period.
    const std::vector<TimedMidi> midi{{3, {0x90, 60, 100}},   {40, {0x90, 67, 100}}, {41, {0x80, 67, 0}},
                                      {100, {0x90, 72, 100}}, {200, {0x80, 72, 0}},  {255, {0x80, 60, 0}}};
    const Counted counted = countRuns(host, midi, 0.0f, 1, 2.0f, 5.0f);
    EXPECT_EQ(counted.allocations, 0u);
    EXPECT_EQ(counted.releases, 0u);
}

TEST(Lv2Realtime, TheTempoModuleRunsWithoutTheHeapAndSaysSo) {
    ASSERT_TRUE(allocationLedgerAvailable());
    LilvHost host({std::string(LV2_BUNDLE_DIR) + "/pinworks-beatdelay.lv2"});
    ASSERT_TRUE(host.instantiate("https://www.pinworks.example/lv2/beatdelay", 48000, {}));
    // A tempo every period, the quantize port (1) moving: the events the
    // module queues itself.
    const Counted counted = countRuns(host, {}, 133.0f, 1, 2.0f, 4.0f);
    EXPECT_EQ(counted.allocations, 0u);
    EXPECT_EQ(counted.releases, 0u);
    EXPECT_TRUE(host.declares(LV2_CORE__hardRTCapable));
}
