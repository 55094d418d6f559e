// Allocation failures and leaks, through the allocation ledger of host/lib:
// it counts live blocks, remembers the largest request that came through a
// non-throwing new (the only kind the plug-in code uses), and refuses those
// requests on demand. The event nodes: the real plug-in file takes none from
// the heap for a stream of events once its list holds enough, and frees
// every node at close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "beatdelay/frame/event_list.h"
#include "beatdelay/tempo/tempo_delay_module.h"
#include "beatdelay/tempo/tempo_pins.h"
#include "allocation_ledger.h"
#include "legacy_module_host.h"
#include "module_exports.h"
#include "probe_module.h"
#include "shared_library.h"

// With every node pending, an event whose node the heap refuses is dropped
// and the others stand. A node that an applied event gave back takes the
// next event even while the heap refuses.
TEST(BeatdelayAllocation, AFailedEventNodeDropsThatEventOnly) {
    ProbeModule probe({legacy::DtInt, legacy::DtInt});
    probe.hostPinCount = 2;
    probe.open();
    probe.addChange(10, 0, 2, 0);
    // The other reserved nodes, far ahead and of a type that does nothing:
    // none is spare.
    for (std::size_t k = 1; k < EventList::kReservedNodes; ++k)
        probe.insertEvent(LegacyEventRecord{100000, 99, 0, 0, 0});
    {
        ledger::Refusal refusing;
        probe.addChange(5, 1, 2, 0);
    }
    probe.addChange(20, 1, 2, 0);
    probe.journal.clear();
    probe.processBlock(0, 32);
    EXPECT_EQ(probe.journal, (std::vector<std::string>{"A 0 10 @0", "change pin 0 status 2 @10", "A 10 10 @10",
                                                       "change pin 1 status 2 @20", "A 20 12 @20"}));
    {
        ledger::Refusal refusing;
        probe.addChange(40, 0, 1, 0);
    }
    probe.journal.clear();
    probe.processBlock(0, 32);
    EXPECT_EQ(probe.journal, (std::vector<std::string>{"A 0 8 @32", "change pin 0 status 1 @40", "A 8 24 @40"}));
    EXPECT_TRUE(probe.hasPendingEvents());  // the ones far ahead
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
    const SharedLibrary library = SharedLibrary::open(BEATDELAY_PATH);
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

// Close frees the object, its pins and every event node, pending or spare.
TEST(BeatdelayAllocation, CloseFreesPinsAndPendingEvents) {
    const long before = ledger::live();
    auto* probe = new ProbeModule({legacy::DtInt, legacy::DtEnum});
    probe->hostPinCount = 6;
    probe->open();
    probe->open();  // a second open replaces the pins and reserves no more nodes
    for (uint32_t k = 0; k < 50; ++k) probe->addChange(1000 + k, k % 6, 2, 0);
    probe->processBlock(0, 1010);  // ten applied, forty still pending
    probe->journal = {};
    probe->journal.shrink_to_fit();
    const long pending = ledger::live() - before;
    LegacyModuleBase::dispatcherEntry(probe->getHostBlock(), legacy::OpClose, 0, 0, nullptr, 0.0f);
    // The object, the pin array and the reserved nodes (forty pending, the
    // rest spare), besides the probe's own vectors.
    EXPECT_GE(pending, 2 + static_cast<long>(EventList::kReservedNodes));
    EXPECT_EQ(ledger::live(), before);
}

namespace {

// The real plug-in file, loaded once for the program (on Windows the ledger
// sees its heap work through its import table, patched once).
const SharedLibrary& tempoLibrary() {
    static const SharedLibrary library = [] {
        SharedLibrary opened = SharedLibrary::open(BEATDELAY_PATH);
#if defined(_WIN32)
        HMODULE module = nullptr;
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCSTR>(resolveLegacyMain(opened)), &module))
            allocationLedgerWatchModule(module);
#endif
        return opened;
    }();
    return library;
}

// One instance of it, created through its export and driven by the host
// library's allocation-free host, both streams bound, the host's clock at
// `clock`; not yet opened.
struct TempoOnFixedHost {
    static constexpr int32_t kBlock = 64;

    explicit TempoOnFixedHost(uint32_t clock) {
        FixedAnswers answers;
        answers.sampleClock = clock;
        answers.pinCount = TempoPinCount;
        host.emplace(tempoLibrary(), resolveLegacyMain(tempoLibrary()), answers);
        EXPECT_TRUE(host->bindStream(PinBpm, bpm.data()));
        EXPECT_TRUE(host->bindStream(PinDelayTime, out.data()));
        host->setBlockSize(kBlock);
    }

    // A pin change for the k-th event of a stream: the three inputs in turn,
    // one-off and running statuses, every quantize and dotted selection.
    int32_t addChange(uint32_t time, uint32_t k) {
        const uint32_t pin = k % 3;  // PinBpm, PinQuantize, PinDotted
        return host->addPinChange(time, pin, k % 2 == 0 ? legacy::StatusOneOff : legacy::StatusRun,
                                  static_cast<int32_t>(k % 7));
    }

    std::vector<float> bpm = std::vector<float>(kBlock, 120.0f);
    std::vector<float> out = std::vector<float>(kBlock, 0.0f);
    std::optional<FixedLegacyModuleHost> host;
};

}  // namespace

// 100,000 events spread over blocks, each block's events handed over one
// block ahead as a host does, between 0 and `mostPending` of them waiting at
// once. Neither handing them over nor applying them calls the heap: not
// within the nodes that open reserves, from open on; and not beyond them
// after a warm-up that had as many pending once.
TEST(BeatdelayAllocation, AStreamOfEventsAllocatesNothingAfterWarmUp) {
    tempoLibrary();  // loaded, and on Windows watched, before the ledger is asked
    ASSERT_EQ(allocationLedgerAvailable(), 1);
    struct Case {
        const char* what;
        uint32_t mostPending;
        bool warmUp;
    };
    const Case cases[] = {
        {"within the nodes reserved at open, from open on", EventList::kReservedNodes, false},
        {"three times as many, after a warm-up", 3 * EventList::kReservedNodes, true},
    };
    constexpr uint32_t kEvents = 100000;
    constexpr int32_t kBlock = TempoOnFixedHost::kBlock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t clock = 7000;
        TempoOnFixedHost tempo(clock);
        tempo.host->open();
        if (c.warmUp) {
            for (uint32_t k = 0; k < c.mostPending; ++k) tempo.addChange(clock + 1 + k % kBlock, k);
            for (int block = 0; block < 2; ++block, clock += kBlock) tempo.host->processBlock(0, kBlock);
            ASSERT_EQ(tempo.host->noPendingEvents(), 1);
        }
        const uint32_t perBlock = c.mostPending / 2;  // this block's and the next one's
        uint32_t handed = 0, answers = 0;
        ledger::arm();
        for (uint32_t block = 0; handed < kEvents; ++block) {
            // 0 to perBlock events for the block after this one, a different
            // number every block.
            const uint32_t count = std::min((block * 37) % (perBlock + 1), kEvents - handed);
            for (uint32_t k = 0; k < count; ++k, ++handed)
                answers += static_cast<uint32_t>(
                    tempo.addChange(clock + kBlock + (k * kBlock) / (count == 0 ? 1 : count), handed) != 0);
            tempo.host->processBlock(0, kBlock);
            clock += kBlock;
        }
        tempo.host->processBlock(0, kBlock);  // the last block's events
        const ledger::Counts counts = ledger::disarm();
        EXPECT_EQ(answers, 0u);
        EXPECT_EQ(tempo.host->noPendingEvents(), 1) << "every event applied";
        EXPECT_EQ(counts.allocations, 0u) << "heap allocations for " << kEvents << " events";
        EXPECT_EQ(counts.releases, 0u) << "heap releases for " << kEvents << " events";
        tempo.host->close();
    }
}

// Close frees every node of the real plug-in: events still pending (also
// some beyond the nodes reserved at open) and the spare nodes that applied
// events left. The held view counts what the plug-in took while armed and
// has not given back; LeakSanitizer (asan presets) and memcheck see the same
// at exit.
TEST(BeatdelayAllocation, CloseFreesPendingAndSpareNodesOfThePlugin) {
    tempoLibrary();  // loaded, and on Windows watched, before the ledger is asked
    ASSERT_EQ(allocationLedgerAvailable(), 1);
    uint32_t clock = 3000;
    TempoOnFixedHost tempo(clock);
    const uint32_t queued = 2 * EventList::kReservedNodes;
    allocationLedgerForgetHeld();
    {
        ledger::Armed armed;
        tempo.host->open();
        // Half inside the next block, half far ahead.
        for (uint32_t k = 0; k < queued; ++k)
            tempo.addChange(k % 2 == 0 ? clock + k % TempoOnFixedHost::kBlock : clock + 100000 + k, k);
        tempo.host->processBlock(0, TempoOnFixedHost::kBlock);
    }
    EXPECT_EQ(tempo.host->noPendingEvents(), 0);
    // The pin array and one node per event queued: the first reserved at
    // open, the rest taken as the events came.
    EXPECT_EQ(allocationLedgerHeldBlocks(), 1 + static_cast<std::size_t>(queued));
    {
        ledger::Armed armed;
        tempo.host->close();
    }
    EXPECT_EQ(allocationLedgerHeldBlocks(), 0u) << "blocks the plug-in kept after close";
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
