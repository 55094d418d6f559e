// The allocation ledger on Windows sees a DLL's heap work through the DLL's
// own import table: every allocation function it takes over is counted
// with its size, every release as one, a moving reallocation as both, and
// the program's own allocations not at all; of the DLL's, those of the
// thread that armed the ledger only.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "allocation_ledger.h"
#include "shared_library.h"

namespace {

class ImportLedger : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        library_ = new SharedLibrary(SharedLibrary::open(ALLOCATING_LIBRARY_PATH));
        HMODULE module = nullptr;
        ASSERT_TRUE(
            GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCSTR>(library_->symbol("libMalloc")), &module));
        patched_ = allocationLedgerWatchModule(module);
    }
    static void TearDownTestSuite() {
        delete library_;
        library_ = nullptr;
    }

    template <typename F>
    static F entry(const char* name) {
        F f = library_->function<F>(name);
        EXPECT_NE(f, nullptr) << name;
        return f;
    }

    // Runs `call` armed; the stretch's counts.
    template <typename Call>
    static ledger::Counts counted(Call&& call) {
        ledger::arm();
        call();
        return ledger::disarm();
    }

    inline static SharedLibrary* library_ = nullptr;
    inline static int patched_ = 0;
};

TEST_F(ImportLedger, EveryAllocationFunctionOfTheDllIsCountedWithItsSize) {
    // malloc, calloc, realloc, free, _aligned_malloc, _aligned_free,
    // _strdup, HeapAlloc, HeapReAlloc, HeapFree at least.
    EXPECT_GE(patched_, 10);
    EXPECT_EQ(allocationLedgerAvailable(), 1);

    using Allocate = void* (*)(size_t);
    using Release = void (*)(void*);
    const struct {
        const char* allocate;
        const char* release;
    } pairs[] = {{"libMalloc", "libFree"}, {"libHeapAlloc", "libHeapFree"}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.allocate);
        void* block = nullptr;
        const ledger::Counts made = counted([&] { block = entry<Allocate>(pair.allocate)(48); });
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(made.allocations, 1u);
        EXPECT_EQ(allocationLedgerStretch()->firstSize, 48u);
        EXPECT_EQ(allocationLedgerHeldBytes(), 48u);
        const ledger::Counts gone = counted([&] {
            if (std::strcmp(pair.release, "libHeapFree") == 0)
                entry<int (*)(void*)>(pair.release)(block);
            else
                entry<Release>(pair.release)(block);
        });
        EXPECT_EQ(gone.releases, 1u);
        EXPECT_EQ(allocationLedgerHeldBlocks(), 0u);
    }

    void* zeroed = nullptr;
    EXPECT_EQ(counted([&] { zeroed = entry<void* (*)(size_t, size_t)>("libCalloc")(4, 8); }).allocations, 1u);
    EXPECT_EQ(allocationLedgerStretch()->firstSize, 32u);
    // Growing far enough to move: a release and an allocation.
    void* grown = nullptr;
    const ledger::Counts moved =
        counted([&] { grown = entry<void* (*)(void*, size_t)>("libRealloc")(zeroed, 1 << 20); });
    ASSERT_NE(grown, nullptr);
    if (grown != zeroed) {
        EXPECT_EQ(moved.allocations, 1u);
        EXPECT_EQ(moved.releases, 1u);
    }
    EXPECT_EQ(allocationLedgerHeldBytes(), std::size_t{1} << 20);
    EXPECT_EQ(counted([&] { entry<void* (*)(void*, size_t)>("libRealloc")(grown, 0); }).releases, 1u);

    void* aligned = nullptr;
    EXPECT_EQ(counted([&] { aligned = entry<void* (*)(size_t, size_t)>("libAlignedMalloc")(100, 64); }).allocations,
              1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    EXPECT_EQ(counted([&] { entry<Release>("libAlignedFree")(aligned); }).releases, 1u);

    char* copy = nullptr;
    EXPECT_EQ(counted([&] { copy = entry<char* (*)(const char*)>("libStrdup")("seven"); }).allocations, 1u);
    EXPECT_EQ(allocationLedgerStretch()->firstSize, 6u);
    EXPECT_EQ(counted([&] { entry<Release>("libFree")(copy); }).releases, 1u);

    void* heap = entry<Allocate>("libHeapAlloc")(16);
    const ledger::Counts heapMoved =
        counted([&] { heap = entry<void* (*)(void*, size_t)>("libHeapReAlloc")(heap, 1 << 20); });
    EXPECT_EQ(heapMoved.allocations, 1u);
    EXPECT_EQ(heapMoved.releases, 1u);
    entry<int (*)(void*)>("libHeapFree")(heap);
    EXPECT_EQ(allocationLedgerHeldBlocks(), 0u);
}

TEST_F(ImportLedger, TheProgramsOwnAllocationsAreNotCounted) {
    const ledger::Counts own = counted([] {
        void* volatile block = std::malloc(64);
        std::free(block);
    });
    EXPECT_EQ(own.allocations, 0u);
    EXPECT_EQ(own.releases, 0u);
}

TEST_F(ImportLedger, OnlyTheArmingThreadsCallsAreCounted) {
    using Allocate = void* (*)(size_t);
    using Release = void (*)(void*);
    const Allocate libMalloc = entry<Allocate>("libMalloc");
    const Release libFree = entry<Release>("libFree");
    const auto libLength = entry<size_t (*)(const char*)>("libLength");

    // Another thread allocates and releases through the DLL all through
    // the stretches.
    std::atomic<bool> stop{false};
    std::atomic<unsigned long> rounds{0};
    std::thread busy([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            libFree(libMalloc(24));
            rounds.fetch_add(1, std::memory_order_relaxed);
        }
    });
    const auto waitForRounds = [&](unsigned long more) {
        const unsigned long until = rounds.load(std::memory_order_relaxed) + more;
        while (rounds.load(std::memory_order_relaxed) < until) std::this_thread::yield();
    };
    waitForRounds(1);

    size_t length = 0;
    const ledger::Counts none = counted([&] {
        length = libLength("seven");
        waitForRounds(2000);
    });
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(none.allocations, 0u);
    EXPECT_EQ(none.releases, 0u);

    allocationLedgerForgetHeld();
    void* block = nullptr;
    const ledger::Counts one = counted([&] {
        block = libMalloc(40);
        waitForRounds(2000);
    });
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(one.allocations, 1u);
    EXPECT_EQ(one.releases, 0u);
    EXPECT_EQ(allocationLedgerStretch()->firstSize, 40u);
    EXPECT_EQ(allocationLedgerHeldBlocks(), 1u);

    stop.store(true, std::memory_order_relaxed);
    busy.join();
    // Released on another thread: no longer held.
    std::thread([&] { libFree(block); }).join();
    EXPECT_EQ(allocationLedgerHeldBlocks(), 0u);
    EXPECT_EQ(allocationLedgerHeldBytes(), 0u);
}

}  // namespace
