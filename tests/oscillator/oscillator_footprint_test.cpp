// The heap one oscillator instance takes, as the plug-in itself allocates
// it through the real binary interface: the instance and its pin array,
// counted by the plug-in heap ledger from makeModule through open and a
// rendered block, and released again at close.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "module_host.h"
#include "plugin_heap_ledger.h"

namespace {

constexpr std::size_t kMostBytesPerInstance = 16 * 1024;

std::string fileNameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

TEST(OscillatorFootprint, AnOpenInstanceTakesAtMost16KibAndGivesItAllBack) {
    const SharedLibrary library = SharedLibrary::open(WAVEBANK_PATH);
    HostScript script;
    script.pinCount = 7;
    heap_ledger::arm(fileNameOf(WAVEBANK_PATH));
    {
        ModuleHost host(library, script);
        host.open();
        std::vector<float> pitch(256, 0.5f), sync(256, 0.0f), detune(256, 1.0f), output(256, 0.0f);
        ASSERT_TRUE(host.bindStream(0, pitch.data()) && host.bindStream(2, sync.data()) &&
                    host.bindStream(3, detune.data()) && host.bindStream(6, output.data()));
        ASSERT_TRUE(host.setEnum(1, 9) && host.setEnum(4, 1));
        host.process(0, 256);  // a rebuild and a unison block allocate nothing more
        const std::size_t bytes = heap_ledger::liveBytes();
        std::printf("[ heap     ] one open instance: %zu bytes in %zu blocks\n", bytes, heap_ledger::liveBlocks());
        EXPECT_EQ(heap_ledger::liveBlocks(), 2u);  // the instance and its pin array
        EXPECT_GT(bytes, 0u);
        EXPECT_LE(bytes, kMostBytesPerInstance);
        // A second instance takes as much again: nothing is kept per process
        // on the heap, and no constant table is copied per instance.
        ModuleHost second(library, script);
        second.open();
        EXPECT_EQ(heap_ledger::liveBytes(), 2 * bytes);
    }
    EXPECT_EQ(heap_ledger::liveBlocks(), 0u);
    heap_ledger::disarm();
}

}  // namespace
