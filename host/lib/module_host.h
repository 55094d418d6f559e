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
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module_exports.h"
#include "recording_host.h"
#include "records.h"
#include "shared_library.h"

struct ModuleHostOptions {
    int32_t index = 0;           // module index for getModuleProperties and makeModule
    int32_t kind = kModuleKind;  // second argument of makeModule
    intptr_t hostData = 0;       // fourth argument of makeModule
    Callback callback = Callback::Recording;
};

class ModuleHost final : public RecordingHost {
public:
    // Loads the library and keeps it loaded while the host lives.
    explicit ModuleHost(const std::string& path, HostScript script = {}, ModuleHostOptions options = {});
    // Borrows a loaded library, which MUST outlive the host.
    explicit ModuleHost(const SharedLibrary& library, HostScript script = {}, ModuleHostOptions options = {});
    // Both throw LoadError naming the file for: missing exports, makeModule
    // answering null, a block whose magic is not kHostBlockMagic (such an
    // instance is left alone: its dispatcher cannot be trusted to close it).

    // Sends OpClose if the instance still exists.
    ~ModuleHost() override;

    const SharedLibrary& library() const { return *library_; }
    const ModuleExports& exports() const { return exports_; }

    // What getModuleProperties answered, and the record it filled (the host
    // cleared it to zero before asking).
    int32_t propertiesResult() const { return propertiesResult_; }
    const ModuleProperties& properties() const { return properties_; }

    // The instance's block; null once it is closed.
    HostBlock* block() const { return block_; }
    bool alive() const { return block_ != nullptr; }

    // ---- Opcodes (dispatcher entry, with the block address) ----

    // Any opcode. OpClose through here is handled as close() is.
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr, float real = 0.0f);
    int32_t open();                      // OpOpen
    int32_t close();                     // OpClose; block() is null afterwards
    int32_t setSampleRate(float rate);   // OpSetSampleRate, rate in the float argument
    int32_t setBlockSize(int32_t size);  // OpSetBlockSize, size in value
    int32_t resume();                    // OpResume

    // OpGetPinProperties on the caller's record as it is (the plug-in writes
    // only the fields that apply). True on a nonzero answer.
    bool getPinProperties(int32_t pin, PinProperties& record);
    // The same on a record cleared to zero; nothing past the last pin.
    std::optional<PinProperties> getPinProperties(int32_t pin);
    // Asks for pins 0, 1, 2... until the plug-in answers 0 (at most
    // kMaxDescribedPins), keeps the descriptions for the bind helpers and
    // returns them.
    const std::vector<PinProperties>& describePins();
    // The descriptions of the last describePins (empty before).
    const std::vector<PinProperties>& pins() const { return pins_; }
    static constexpr int32_t kMaxDescribedPins = 1024;

    // ---- Bound variables (described pins; describePins runs if needed) ----

    // False, writing nothing, when the pin is not described, names no
    // variable or has another datatype.
    [[nodiscard]] bool bindStream(int32_t pin, float* buffer);   // DtFloatStream: the buffer address
    [[nodiscard]] bool setEnum(int32_t pin, int16_t selection);  // DtEnum: 16-bit selection
    [[nodiscard]] bool setBool(int32_t pin, bool on);            // DtBool: one byte, 1 or 0
    [[nodiscard]] bool setInt(int32_t pin, int32_t value);       // DtInt: 32-bit signed

    // ---- Events (event entry, with block->object), applied at once ----

    // Passes a copy, then overwrites the copy: the plug-in must not keep it.
    void sendEvent(const ModuleEvent& event);
    // EventPinStatus for `pin`, stamped with the script's sample clock.
    void sendPinStatus(int32_t pin, int32_t status);
    // EventData with its time, value and 16-bit extra.
    void sendData(uint32_t time, int32_t value, int16_t extra);
    // EventCall: the plug-in calls `entry` with its module object.
    void sendCall(EventCallEntry entry);

    // ---- Rendering (process entry, with block->object) ----

    // Calls the process entry the block holds NOW (it changes whenever the
    // plug-in sends ProcessFunctionChanged).
    void process(int32_t start, int32_t count);

protected:
    // Adds GetPinBuffer from the script's pinBuffers.
    intptr_t answer(const HostRequest& request) override;

private:
    // The HostCallback handed to makeModule.
    static intptr_t callback(HostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer,
                             int32_t fourth) noexcept;
    void create(const ModuleHostOptions& options);
    HostBlock& liveBlock() const;
    const PinProperties* describedPin(int32_t pin, int32_t datatype);

    std::optional<SharedLibrary> owned_;
    const SharedLibrary* library_ = nullptr;
    ModuleExports exports_;
    int32_t propertiesResult_ = 0;
    ModuleProperties properties_{};
    HostBlock* block_ = nullptr;
    std::vector<PinProperties> pins_;
};
