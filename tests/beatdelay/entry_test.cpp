// The plug-in file as the host first meets it: its exports, the block that
// main returns, the opcode table's edges and the close sequence.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "library_exports.h"
#include "plugin_fixture.h"
#include "shared_library.h"

TEST(BeatdelayEntry, ExportsExactlyMain) {
    EXPECT_EQ(listExportedFunctions(pluginPath()), (std::vector<std::string>{"main"}));
}

// Every byte that is not magic, an entry, the object or word3 is zero.
TEST(BeatdelayEntry, BlockHoldsMagicEntriesObjectOneAndZeros) {
    LegacyModuleHost host(pluginPath());
    const LegacyHostBlock* block = host.block();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(sizeof(LegacyHostBlock), sizeof(void*) == 4 ? 108u : 128u);

    unsigned char bytes[sizeof(LegacyHostBlock)];
    std::memcpy(bytes, block, sizeof bytes);
    std::vector<bool> named(sizeof bytes, false);
    auto mark = [&](std::size_t offset, std::size_t width) {
        for (std::size_t i = offset; i < offset + width; ++i) named[i] = true;
    };
    mark(offsetof(LegacyHostBlock, magic), 4);
    mark(offsetof(LegacyHostBlock, dispatcher), sizeof(void*));
    mark(offsetof(LegacyHostBlock, object), sizeof(void*));
    mark(offsetof(LegacyHostBlock, word3), 4);
    mark(offsetof(LegacyHostBlock, processEntry), sizeof(void*));

    EXPECT_EQ(block->magic, 0x81ec8b55u);
    EXPECT_EQ(block->word3, 1);
    EXPECT_NE(block->dispatcher, nullptr);
    EXPECT_NE(block->processEntry, nullptr);
    // The block lies inside the object it names, close to its start.
    const auto object = reinterpret_cast<uintptr_t>(block->object);
    const auto address = reinterpret_cast<uintptr_t>(block);
    EXPECT_NE(object, 0u);
    EXPECT_GT(address, object);
    EXPECT_LT(address - object, 64u);
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        if (!named[i]) {
            EXPECT_EQ(bytes[i], 0) << "byte " << i;
        }
    }
}

TEST(BeatdelayEntry, EachMainIsAnIndependentInstance) {
    const SharedLibrary library = SharedLibrary::open(pluginPath());
    HostScript script;
    script.pinCount = 4;
    LegacyModuleHost first(library, script);
    LegacyModuleHost second(library, script);
    ASSERT_NE(first.block(), second.block());
    EXPECT_NE(first.block()->object, second.block()->object);
    first.open();
    second.open();
    first.addPinChange(10, PinQuantize, 2, 0);
    EXPECT_EQ(first.noPendingEvents(), 0);
    EXPECT_EQ(second.noPendingEvents(), 1);
    second.processBlock(0, 64);  // no buffers bound: renders nothing, applies nothing
    EXPECT_EQ(first.noPendingEvents(), 0);
    EXPECT_EQ(second.requests().count(legacy::SetPinStatus), 0u);
    EXPECT_EQ(first.close(), 1);
    EXPECT_EQ(second.noPendingEvents(), 1);
}

TEST(BeatdelayEntry, CloseAnswersOneAndOtherOpcodesTheirTable) {
    LegacyModuleHost host(pluginPath());
    unsigned char scratch[64] = {};
    for (int32_t opcode : {11, 12, 13, 14, 15, 99, -1, -9, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(opcode);
        EXPECT_EQ(host.dispatch(opcode, 1, 1, scratch, 1.0f), 0);
    }
    EXPECT_EQ(host.dispatch(legacy::OpQueryA, 0, 0, scratch), 0);
    EXPECT_EQ(host.dispatch(legacy::OpQueryB, 0, 0, scratch), 0);
    for (unsigned char byte : scratch) EXPECT_EQ(byte, 0);
    EXPECT_EQ(host.noPendingEvents(), 1) << "a fresh instance has nothing queued";
    EXPECT_EQ(host.open(), 0);
    EXPECT_EQ(host.setSampleRate(48000.0f), 0);
    EXPECT_EQ(host.setBlockSize(64), 0);
    EXPECT_EQ(host.resume(), 0);
    EXPECT_EQ(host.addPinChange(5, PinDotted, 1, 1), 0);
    EXPECT_EQ(host.noPendingEvents(), 0);
    EXPECT_EQ(host.close(), 1);
    EXPECT_FALSE(host.alive());
}

TEST(BeatdelayEntry, CreationAsksTheHostNothing) {
    LegacyModuleHost host(pluginPath());
    EXPECT_TRUE(host.requests().empty());
    EXPECT_TRUE(RecordingHost::strayRequests().empty());
}

// Without a callback every request answers 0: the clock starts at 0, the
// declared pins exist and the instance renders.
TEST(BeatdelayEntry, WorksWithoutAHostCallback) {
    LegacyModuleHost host(pluginPath(), HostScript{}, Callback::Null);
    host.open();
    GuardedBuffer bpm(64);
    GuardedBuffer out(64);
    bpm.fill(120.0f);
    ASSERT_TRUE(host.bindStream(PinBpm, bpm.data()));
    ASSERT_TRUE(host.bindStream(PinDelayTime, out.data()));
    host.addPinChange(8, PinQuantize, 1, 0);
    host.addPinChange(8, PinBpm, 0, 0);  // into the sleep mode: RequestSleep goes nowhere
    host.processBlock(0, 64);
    EXPECT_EQ(bitsOf(out[7]), bitsOf(0.01f));
    EXPECT_EQ(bitsOf(out[8]), bitsOf(0.02f));
    EXPECT_EQ(host.noPendingEvents(), 1);
    EXPECT_TRUE(host.requests().empty());
}
