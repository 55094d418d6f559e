// ModuleHost: drives one instance of a newer-generation plug-in exactly as
// the host does.
//
// Construction asks getModuleProperties (with the module index) and creates
// the instance with makeModule(index, kind, callback, hostData). From then on
// everything goes through the instance's HostBlock: opcodes through
// `dispatcher` with the block address, blocks through `process` and events
// through `event` with the block's `object` (NOT the block address). The
// instance ceases to exist with OpClose; the destructor sends it if nobody
// did.
//
// Bound variables: the host itself keeps the value of every pin that names a
// `variable` in its description current, by writing there: the buffer
// address of a stream pin, the 16-bit selection of a list pin. bindStream
// and setEnum do that; the plug-in reads the value in place. The host
// trusts the address the plug-in gave.
//
// Misuse by the caller (any call after close) throws std::logic_error.
//
// One template (BasicModuleHost) over the callback policy: ModuleHost
// records every request (recording_host.h); FixedModuleHost answers from a
// fixed table and counts requests without allocating (fixed_callbacks.h),
// for the audio path. The life cycle both generations share is
// InstanceHost's (instance_host.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixed_callbacks.h"
#include "instance_host.h"
#include "module_exports.h"
#include "recording_host.h"
#include "records.h"
#include "shared_library.h"

struct ModuleHostOptions {
    int32_t index = 0;           // module index for getModuleProperties and makeModule
    int32_t kind = kModuleKind;  // second argument of makeModule
    intptr_t hostData = 0;       // fourth argument of makeModule
    Callback callback = Callback::Recording;
    // Keep a block whose magic is wrong, to be looked at only (a validator's
    // structural checks), instead of refusing it.
    bool keepWrongMagic = false;
    // Take makeModule answering null as "no such module": the host then
    // holds no instance (alive() false) instead of throwing LoadError.
    bool acceptNull = false;
};

template <class Callbacks>
class BasicModuleHost : public InstanceHost<ModuleGeneration, Callbacks> {
    using Base = InstanceHost<ModuleGeneration, Callbacks>;

public:
    // Loads the library and keeps it loaded while the host lives.
    explicit BasicModuleHost(const std::string& path, typename Callbacks::Answers answers = {},
                             ModuleHostOptions options = {});
    // Borrows a loaded library, which MUST outlive the host.
    explicit BasicModuleHost(const SharedLibrary& library, typename Callbacks::Answers answers = {},
                             ModuleHostOptions options = {});
    // Borrows a loaded library and takes exports resolved beforehand, so
    // that creating the instance runs nothing of the host's that allocates.
    BasicModuleHost(const SharedLibrary& library, const ModuleExports& exports, typename Callbacks::Answers answers,
                    ModuleHostOptions options = {});
    // All throw LoadError naming the file for: missing exports, makeModule
    // answering null, a block whose magic is not kHostBlockMagic (such an
    // instance is left alone: its dispatcher cannot be trusted to close it;
    // a null block throws only without options.acceptNull).

    const ModuleExports& exports() const { return exports_; }

    // What getModuleProperties answered, and the record it filled (the host
    // cleared it to zero before asking).
    int32_t propertiesResult() const { return propertiesResult_; }
    const ModuleProperties& properties() const { return properties_; }

    // ---- Bound variables (described pins; describePins runs if needed) ----

    // False, writing nothing, when the pin is not described, names no
    // variable or has another datatype. bindStream: InstanceHost.
    // How each value is written: bound_variable.h.
    [[nodiscard]] bool setEnum(int32_t pin, int16_t selection) { return setValue(pin, DtEnum, selection); }
    [[nodiscard]] bool setBool(int32_t pin, bool on) { return setValue(pin, DtBool, on ? 1 : 0); }
    [[nodiscard]] bool setInt(int32_t pin, int32_t value) { return setValue(pin, DtInt, value); }

    // ---- Events (event entry, with block->object), applied at once ----

    // Passes a copy, then overwrites the copy: the plug-in must not keep it.
    void sendEvent(const ModuleEvent& event);
    // Passes the caller's record itself (null included), for a host that
    // checks what the plug-in does with it.
    void deliverEvent(ModuleEvent* event);
    // EventPinStatus for `pin`, stamped with the host's sample clock.
    void sendPinStatus(int32_t pin, int32_t status);
    // EventData with its time, value and 16-bit extra.
    void sendData(uint32_t time, int32_t value, int16_t extra);
    // EventCall: the plug-in calls `entry` with its module object.
    void sendCall(EventCallEntry entry);

    // ---- Rendering (process entry, with block->object) ----

    // Calls the process entry the block holds NOW (it changes whenever the
    // plug-in sends ProcessFunctionChanged).
    void process(int32_t start, int32_t count) { this->render(start, count); }

private:
    void create(const ModuleHostOptions& options);
    bool setValue(int32_t pin, int32_t datatype, int32_t word);

    ModuleExports exports_;
    int32_t propertiesResult_ = 0;
    ModuleProperties properties_{};
};

extern template class BasicModuleHost<RecordingHost>;
extern template class BasicModuleHost<FixedCallbacks>;

// The recording host of the newer generation.
class ModuleHost final : public BasicModuleHost<RecordingHost> {
public:
    using BasicModuleHost<RecordingHost>::BasicModuleHost;
};

// The allocation-free host of the newer generation, for the audio path.
class FixedModuleHost final : public BasicModuleHost<FixedCallbacks> {
public:
    using BasicModuleHost<FixedCallbacks>::BasicModuleHost;
};
