// What tells the two interface generations apart, for the one instance host
// both are driven by (instance_host.h): the block type, its magic, the pin
// record, how the entries are called and the opcodes of the life cycle.
#pragma once

#include <cstdint>

#include "legacy_records.h"
#include "records.h"

// Newer generation: the block's dispatcher takes the block address, process
// and event take the block's object.
struct ModuleGeneration {
    using Block = HostBlock;
    using PinRecord = PinProperties;
    using Callback = HostCallback;
    static constexpr uint32_t kMagic = kHostBlockMagic;
    static constexpr int32_t kOpOpen = OpOpen;
    static constexpr int32_t kOpClose = OpClose;
    static constexpr int32_t kOpSetSampleRate = OpSetSampleRate;
    static constexpr int32_t kOpSetBlockSize = OpSetBlockSize;
    static constexpr int32_t kOpGetPinProperties = OpGetPinProperties;
    static constexpr int32_t kOpResume = OpResume;
    static constexpr int32_t kDtFloatStream = DtFloatStream;
    // GetPinBuffer is a request of this generation only.
    static constexpr bool kServesPinBuffers = true;
    static constexpr const char* kHostName = "ModuleHost";
    static constexpr const char* kBlockName = "module block";

    static int32_t dispatch(Block& block, int32_t opcode, int32_t index, int32_t value, void* pointer, float real) {
        return block.dispatcher(&block, opcode, index, value, pointer, real);
    }
    static void process(Block& block, int32_t start, int32_t count) { block.process(block.object, start, count); }
};

// Older generation: both entries take the block address.
struct LegacyGeneration {
    using Block = LegacyHostBlock;
    using PinRecord = LegacyPinProperties;
    using Callback = LegacyHostCallback;
    static constexpr uint32_t kMagic = kLegacyHostBlockMagic;
    static constexpr int32_t kOpOpen = legacy::OpOpen;
    static constexpr int32_t kOpClose = legacy::OpClose;
    static constexpr int32_t kOpSetSampleRate = legacy::OpSetSampleRate;
    static constexpr int32_t kOpSetBlockSize = legacy::OpSetBlockSize;
    static constexpr int32_t kOpGetPinProperties = legacy::OpGetPinProperties;
    static constexpr int32_t kOpResume = legacy::OpResume;
    static constexpr int32_t kDtFloatStream = legacy::DtFloatStream;
    static constexpr bool kServesPinBuffers = false;
    static constexpr const char* kHostName = "LegacyModuleHost";
    static constexpr const char* kBlockName = "legacy module block";

    static int32_t dispatch(Block& block, int32_t opcode, int32_t index, int32_t value, void* pointer, float real) {
        return block.dispatcher(&block, opcode, index, value, pointer, real);
    }
    static void process(Block& block, int32_t start, int32_t count) { block.processEntry(&block, start, count); }
};
