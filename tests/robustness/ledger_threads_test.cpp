// The allocation ledger counts the heap calls of the thread that armed it
// only: another thread allocating all through a stretch (a fuzzer's memory
// watch, a sound server's threads) is not blamed on the plug-in call the
// stretch wraps, and a block the armed thread allocated stops being held
// when any thread releases it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "allocation_ledger.h"
#include "module_exports.h"
#include "wavebank_rig.h"

namespace {

// Called through a volatile pointer, so that the compiler cannot drop an
// allocation that is released at once.
void* (*volatile allocate)(std::size_t) = std::malloc;
void (*volatile release)(void*) = std::free;

// A thread that allocates and releases a small block in a loop until it is
// destroyed.
class BusyThread {
public:
    BusyThread()
        : thread_([this] {
              while (!stop_.load(std::memory_order_relaxed)) {
                  release(allocate(24));
                  rounds_.fetch_add(1, std::memory_order_relaxed);
              }
          }) {
        waitForRounds(1);  // running: its own start-up is behind it
    }
    ~BusyThread() {
        stop_.store(true, std::memory_order_relaxed);
        thread_.join();
    }
    BusyThread(const BusyThread&) = delete;
    BusyThread& operator=(const BusyThread&) = delete;

    // Waits, allocating nothing, until the thread has gone `more` rounds
    // further than now.
    void waitForRounds(unsigned long more) const {
        const unsigned long until = rounds_.load(std::memory_order_relaxed) + more;
        while (rounds_.load(std::memory_order_relaxed) < until) std::this_thread::yield();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<unsigned long> rounds_{0};
    std::thread thread_;
};

// The other thread's rounds inside each stretch.
constexpr unsigned long kBusyRounds = 2000;

// A one-pin module whose makeModule makes one calloc and whose close one
// free (tests/plugins/heap_module.c, tidy).
const SharedLibrary& heapModule() {
    static const SharedLibrary library = SharedLibrary::open(HEAP_MODULE_PATH);
    return library;
}

intptr_t answerNothing(HostBlock*, int32_t, int32_t, int32_t, void*, int32_t) { return 0; }

}  // namespace

TEST(LedgerThreads, AnotherThreadsHeapCallsAreNotCounted) {
    QuietWavebankRig osc(WavebankSetup{.open = false});
    ASSERT_TRUE(osc.alive());
    osc.open();
    osc.process(0, 256);
    const ModuleExports heap = resolveModuleExports(heapModule());

    HostBlock* made = nullptr;
    struct Case {
        const char* call;
        std::function<void()> run;  // made before the stretch: calling it allocates nothing
        unsigned long allocations;
        unsigned long releases;
    };
    const Case cases[] = {
        {"the oscillator's process entry", [&] { osc.process(0, 256); }, 0, 0},
        {"makeModule of a module that allocates its instance",
         [&] { made = heap.makeModule(0, kModuleKind, &answerNothing, 0); }, 1, 0},
        {"its close", [&] { made->dispatcher(made, OpClose, 0, 0, nullptr, 0.0f); }, 0, 1},
    };
    BusyThread busy;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ledger::arm();
        c.run();
        busy.waitForRounds(kBusyRounds);
        const ledger::Counts counts = ledger::disarm();
        EXPECT_EQ(counts.allocations, c.allocations);
        EXPECT_EQ(counts.releases, c.releases);
        if (c.allocations == 1) {
            ASSERT_NE(made, nullptr);
        }
    }
}

TEST(LedgerThreads, OnlyTheArmingThreadSeesItArmed) {
    ledger::arm();
    int armedThere = -1;
    std::thread([&] {
        armedThere = allocationLedgerArmed();
        allocationLedgerDisarm();  // not the arming thread: does nothing
    }).join();
    EXPECT_EQ(armedThere, 0);
    EXPECT_EQ(allocationLedgerArmed(), 1);
    ledger::disarm();
    EXPECT_EQ(allocationLedgerArmed(), 0);
}

TEST(LedgerThreads, ABlockReleasedOnAnotherThreadIsNoLongerHeld) {
    const ModuleExports heap = resolveModuleExports(heapModule());
    allocationLedgerForgetHeld();
    HostBlock* made = nullptr;
    {
        BusyThread busy;  // its blocks come and go through the stretch
        ledger::arm();
        made = heap.makeModule(0, kModuleKind, &answerNothing, 0);
        busy.waitForRounds(kBusyRounds);
        ledger::disarm();
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(allocationLedgerHeldBlocks(), 1u) << "the instance, and nothing of the other thread's";
    std::thread([made] { made->dispatcher(made, OpClose, 0, 0, nullptr, 0.0f); }).join();
    EXPECT_EQ(allocationLedgerHeldBlocks(), 0u);
    EXPECT_EQ(allocationLedgerHeldBytes(), 0u);
}

TEST(LedgerThreads, HeldBlocksStayRightWhileAnotherThreadReleasesThem) {
    // The armed thread allocates blocks and hands them over; another thread
    // releases them while the armed one goes on allocating, so that the
    // held view is changed from both threads at once. At most kInFlight
    // blocks are held at a time, well within what the ledger follows.
    constexpr std::size_t kBlocks = 50000, kInFlight = 256;
    std::vector<std::atomic<void*>> handed(kBlocks);
    std::atomic<std::size_t> ready{0}, released{0};
    allocationLedgerForgetHeld();
    std::thread releaser([&] {
        for (std::size_t i = 0; i < kBlocks; ++i) {
            while (ready.load(std::memory_order_acquire) <= i) std::this_thread::yield();
            release(handed[i].load(std::memory_order_relaxed));
            released.store(i + 1, std::memory_order_relaxed);
        }
    });
    ledger::arm();
    for (std::size_t i = 0; i < kBlocks; ++i) {
        while (i - released.load(std::memory_order_relaxed) >= kInFlight) std::this_thread::yield();
        handed[i].store(allocate(16 + i % 64), std::memory_order_relaxed);
        ready.store(i + 1, std::memory_order_release);
    }
    const ledger::Counts counts = ledger::disarm();
    releaser.join();
    EXPECT_EQ(counts.allocations, kBlocks);
    EXPECT_EQ(counts.releases, 0u);
    EXPECT_EQ(allocationLedgerHeldBlocks(), 0u);
    EXPECT_EQ(allocationLedgerHeldBytes(), 0u);
    EXPECT_EQ(allocationLedgerHeldOverflowed(), 0);
}
