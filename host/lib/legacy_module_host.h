// LegacyModuleHost: drives one instance of an older-generation plug-in
// exactly as the host does.
//
// Construction calls the export "main" with the callback; main returns the
// instance's LegacyHostBlock. Everything afterwards goes through the block's
// two entries, both called with the block address: `dispatcher` for opcodes
// and `processEntry` for blocks. The instance learns of pin changes only as
// time-stamped events (OpAddEvent) that it queues itself and applies at
// their sample inside processBlock; the host writes only the buffer
// addresses of stream pins into their bound variables. The instance ceases
// to exist with OpClose; the destructor sends it if nobody did.
//
// Misuse by the caller (any call after close) throws std::logic_error.
//
// One template (BasicLegacyModuleHost) over the callback policy:
// LegacyModuleHost records every request, FixedLegacyModuleHost answers from
// a fixed table without allocating; the shared life cycle is InstanceHost's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixed_callbacks.h"
#include "instance_host.h"
#include "legacy_records.h"
#include "recording_host.h"
#include "shared_library.h"

template <class Callbacks>
class BasicLegacyModuleHost : public InstanceHost<LegacyGeneration, Callbacks> {
    using Base = InstanceHost<LegacyGeneration, Callbacks>;

public:
    // Loads the library and keeps it loaded while the host lives.
    explicit BasicLegacyModuleHost(const std::string& path, typename Callbacks::Answers answers = {},
                                   Callback callback = Callback::Recording);
    // Borrows a loaded library, which MUST outlive the host.
    explicit BasicLegacyModuleHost(const SharedLibrary& library, typename Callbacks::Answers answers = {},
                                   Callback callback = Callback::Recording);
    // Borrows a loaded library and takes its "main" resolved beforehand, so
    // that creating the instance runs nothing of the host's that allocates.
    // `keepWrongMagic`: keep a block whose magic is wrong, to be looked at
    // only (untrusted()), instead of refusing it.
    BasicLegacyModuleHost(const SharedLibrary& library, LegacyMainEntry main, typename Callbacks::Answers answers,
                          Callback callback = Callback::Recording, bool keepWrongMagic = false);
    // All throw LoadError naming the file for: no export "main", main
    // answering null, a block whose magic is not kLegacyHostBlockMagic (that
    // instance is left alone).

    int32_t noPendingEvents() { return this->dispatch(legacy::OpNoPendingEvents); }  // 1 when nothing is queued

    // OpDescribeModule on the caller's record as it is; true on a nonzero answer.
    bool describeModule(LegacyModuleProperties& record) {
        return this->dispatch(legacy::OpDescribeModule, 0, 0, &record) != 0;
    }
    // The same on a record cleared to zero; nothing when the answer is 0.
    std::optional<LegacyModuleProperties> describeModule() {
        LegacyModuleProperties record{};
        if (!describeModule(record)) return std::nullopt;
        return record;
    }

    // ---- Events ----

    // OpAddEvent with a record on the host's stack; the record is
    // overwritten right after the call, so a plug-in that kept a reference
    // instead of a copy reads garbage. Returns the dispatcher's answer.
    int32_t addEvent(uint32_t time, int32_t type, int32_t param1, int32_t param2, uint32_t target);
    // EventPinStatus at `time` for `pin`: new status and value word.
    int32_t addPinChange(uint32_t time, uint32_t pin, int32_t status, int32_t value) {
        return addEvent(time, legacy::EventPinStatus, status, value, pin);
    }

    // ---- Rendering ----

    // processEntry(block, start, count).
    void processBlock(int32_t start, int32_t count) { this->render(start, count); }

private:
    void create(LegacyMainEntry main, Callback callback, bool keepWrongMagic = false);
};

extern template class BasicLegacyModuleHost<RecordingHost>;
extern template class BasicLegacyModuleHost<FixedCallbacks>;

// The recording host of the older generation.
class LegacyModuleHost final : public BasicLegacyModuleHost<RecordingHost> {
public:
    using BasicLegacyModuleHost<RecordingHost>::BasicLegacyModuleHost;
};

// The allocation-free host of the older generation, for the audio path.
class FixedLegacyModuleHost final : public BasicLegacyModuleHost<FixedCallbacks> {
public:
    using BasicLegacyModuleHost<FixedCallbacks>::BasicLegacyModuleHost;
};
