// Allocation failures and leaks, through the allocation ledger of host/lib:
// it counts live blocks, remembers the largest request that came through a
// non-throwing new (the only kind the plug-in code uses), and refuses those
// requests on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "beatdelay/tempo/tempo_delay_module.h"
#include "allocation_ledger.h"
#include "probe_module.h"
#include "shared_library.h"

TEST(BeatdelayAllocation, AFailedEventNodeDropsThatEventOnly) {
    ProbeModule probe({legacy::DtInt, legacy::DtInt});
    probe.hostPinCount = 2;
    probe.open();
    probe.addChange(10, 0, 2, 0);
    {
        ledger::Refusal refusing;
        probe.addChange(5, 1, 2, 0);
    }
    probe.addChange(20, 1, 2, 0);
    probe.journal.clear();
    probe.processBlock(0, 32);
    EXPECT_EQ(probe.journal, (std::vector<std::string>{"A 0 10 @0", "change pin 0 status 2 @10", "A 10 10 @10",
                                                       "change pin 1 status 2 @20", "A 20 12 @20"}));
    EXPECT_FALSE(probe.hasPendingEvents());
}

TEST(BeatdelayAllocation, AFailedPinArrayLeavesAnInstanceWithoutPins) {
    TempoDelayModule module(nullptr);
    {
        ledger::Refusal refusing;
        module.open();
    }
    EXPECT_EQ(module.getPinCount(), 0);
    float bpm[4] = {120.0f, 120.0f, 120.0f, 120.0f};
    float out[4] = {};
    LegacyPinProperties record{};
    float* buffer = bpm;
    ASSERT_TRUE(module.getPinProperties(TempoDelayModule::PinBpm, record));
    std::memcpy(record.variable, &buffer, sizeof buffer);
    buffer = out;
    ASSERT_TRUE(module.getPinProperties(TempoDelayModule::PinDelayTime, record));
    std::memcpy(record.variable, &buffer, sizeof buffer);
    module.insertEvent(LegacyEventRecord{1, legacy::EventPinStatus, legacy::StatusOneOff, 0, 1});
    module.processBlock(0, 4);  // the change names no pin: freed without effect
    for (float sample : out) EXPECT_EQ(sample, 0.01f);
    EXPECT_FALSE(module.hasPendingEvents());
}

TEST(BeatdelayAllocation, TheFactoryAnswersNullWhenTheObjectCannotBeMade) {
    ledger::Refusal refusing;
    EXPECT_EQ(createLegacyModule(nullptr), nullptr);
}

#if defined(__ELF__)
// The plug-in's allocations come here too (the program's definitions take
// precedence over the C++ runtime's when the library is loaded).
TEST(BeatdelayAllocation, MainAnswersNullWhenTheObjectCannotBeMade) {
    const SharedLibrary library = SharedLibrary::open(BEATDELAY_PLUGIN_PATH);
    const auto entry = library.function<LegacyMainEntry>("main");
    ASSERT_NE(entry, nullptr);
    LegacyHostBlock* block = nullptr;
    {
        ledger::Refusal refusing;
        block = entry(nullptr);
    }
    EXPECT_EQ(block, nullptr);
    block = entry(nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->dispatcher(block, legacy::OpClose, 0, 0, nullptr, 0.0f), 1);
}
#endif

// Close frees the object, its pins and every event still pending.
TEST(BeatdelayAllocation, CloseFreesPinsAndPendingEvents) {
    const long before = ledger::live();
    auto* probe = new ProbeModule({legacy::DtInt, legacy::DtEnum});
    probe->hostPinCount = 6;
    probe->open();
    probe->open();  // a second open replaces the pins
    for (uint32_t k = 0; k < 50; ++k) probe->addChange(1000 + k, k % 6, 2, 0);
    probe->processBlock(0, 1010);  // ten applied, forty still pending
    probe->journal = {};
    probe->journal.shrink_to_fit();
    const long pending = ledger::live() - before;
    LegacyModuleBase::dispatcherEntry(probe->getHostBlock(), legacy::OpClose, 0, 0, nullptr, 0.0f);
    EXPECT_GE(pending, 42);  // object, pin array, forty nodes
    EXPECT_EQ(ledger::live(), before);
}

// A host answering GetPinCount with a huge number gets a bounded array.
TEST(BeatdelayAllocation, AHugeHostPinCountIsBounded) {
    ProbeModule probe({legacy::DtInt});
    probe.hostPinCount = INT32_MAX;
    ledger::resetLargestNothrowRequest();
    probe.open();
    EXPECT_EQ(probe.getPinCount(), LegacyModuleBase::kMaxPinCount);
    EXPECT_LE(ledger::largestNothrowRequest(), sizeof(LegacyPin) * LegacyModuleBase::kMaxPinCount + 64);
}
