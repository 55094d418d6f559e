// BareHost: a host that owns no memory of its own while a plug-in runs.
//
// The validator's allocation and heap checks must see the plug-in's
// allocations only, so this host's callback answers from fixed fields and
// counts requests in a fixed table; it never allocates, logs or locks.
// One bare host is active per process at a time (the callback finds it in
// a process-wide pointer), which suits a check's child process.
#pragma once

#include <cstdint>

#include "legacy_records.h"
#include "module_exports.h"
#include "records.h"

struct BareHostState {
    uint32_t sampleClock = 0;
    int32_t pinCount = 0;
    static constexpr int kMaxPins = 64;
    float* pinBuffers[kMaxPins] = {};  // GetPinBuffer answers, by pin index
    static constexpr int kCountedRequests = 32;
    unsigned long requests[kCountedRequests] = {};  // by request number
    unsigned long otherRequests = 0;                // numbers outside the table
};

// Newer generation: one instance made with makeModule.
class BareModule {
public:
    // `state` MUST outlive the instance. Null block when makeModule refused.
    BareModule(const ModuleExports& exports, BareHostState& state, bool nullCallback = false, intptr_t hostData = 0);
    ~BareModule();  // closes the instance if still open
    BareModule(const BareModule&) = delete;
    BareModule& operator=(const BareModule&) = delete;

    HostBlock* block() const { return block_; }
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr, float real = 0.0f);
    void close();
    void process(int32_t start, int32_t count) { block_->process(block_->object, start, count); }
    void event(ModuleEvent& event) { block_->event(block_->object, &event); }
    // Forgets the instance without closing it (a block not to be trusted).
    void abandon() { block_ = nullptr; }

private:
    HostBlock* block_ = nullptr;
};

// Older generation: one instance made with main.
class BareLegacyModule {
public:
    BareLegacyModule(LegacyMainEntry main, BareHostState& state, bool nullCallback = false);
    ~BareLegacyModule();
    BareLegacyModule(const BareLegacyModule&) = delete;
    BareLegacyModule& operator=(const BareLegacyModule&) = delete;

    LegacyHostBlock* block() const { return block_; }
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr, float real = 0.0f);
    void close();
    void process(int32_t start, int32_t count) { block_->processEntry(block_, start, count); }
    int32_t addEvent(LegacyEventRecord& record) { return dispatch(legacy::OpAddEvent, 0, 0, &record); }
    // Forgets the instance without closing it (a block not to be trusted).
    void abandon() { block_ = nullptr; }

private:
    LegacyHostBlock* block_ = nullptr;
};
