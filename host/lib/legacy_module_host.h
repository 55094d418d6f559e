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
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "legacy_records.h"
#include "recording_host.h"
#include "shared_library.h"

class LegacyModuleHost final : public RecordingHost {
public:
    // Loads the library and keeps it loaded while the host lives.
    explicit LegacyModuleHost(const std::string& path, HostScript script = {}, Callback callback = Callback::Recording);
    // Borrows a loaded library, which MUST outlive the host.
    explicit LegacyModuleHost(const SharedLibrary& library, HostScript script = {},
                              Callback callback = Callback::Recording);
    // Both throw LoadError naming the file for: no export "main", main answering
    // null, a block whose magic is not kLegacyHostBlockMagic (that instance
    // is left alone).

    // Sends OpClose if the instance still exists.
    ~LegacyModuleHost() override;

    const SharedLibrary& library() const { return *library_; }

    // The instance's block; null once it is closed.
    LegacyHostBlock* block() const { return block_; }
    bool alive() const { return block_ != nullptr; }

    // ---- Opcodes (dispatcher entry) ----

    // Any opcode. OpClose through here is handled as close() is.
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr, float real = 0.0f);
    int32_t open();                      // OpOpen
    int32_t close();                     // OpClose; block() is null afterwards
    int32_t setSampleRate(float rate);   // OpSetSampleRate, rate in the float argument
    int32_t setBlockSize(int32_t size);  // OpSetBlockSize, size in value
    int32_t resume();                    // OpResume
    int32_t noPendingEvents();           // OpNoPendingEvents: 1 when nothing is queued

    // OpDescribeModule on the caller's record as it is; true on a nonzero answer.
    bool describeModule(LegacyModuleProperties& record);
    // The same on a record cleared to zero; nothing when the answer is 0.
    std::optional<LegacyModuleProperties> describeModule();

    // OpGetPinProperties on the caller's record as it is.
    bool getPinProperties(int32_t pin, LegacyPinProperties& record);
    // The same on a record cleared to zero; nothing past the last pin.
    std::optional<LegacyPinProperties> getPinProperties(int32_t pin);
    // Asks for pins 0, 1, 2... until the answer is 0 (at most
    // kMaxDescribedPins), keeps the descriptions for bindStream and returns them.
    const std::vector<LegacyPinProperties>& describePins();
    const std::vector<LegacyPinProperties>& pins() const { return pins_; }
    static constexpr int32_t kMaxDescribedPins = 1024;

    // ---- Events ----

    // OpAddEvent with a record on the host's stack; the record is
    // overwritten right after the call, so a plug-in that kept a reference
    // instead of a copy reads garbage. Returns the dispatcher's answer.
    int32_t addEvent(uint32_t time, int32_t type, int32_t param1, int32_t param2, uint32_t target);
    // EventPinStatus at `time` for `pin`: new status and value word.
    int32_t addPinChange(uint32_t time, uint32_t pin, int32_t status, int32_t value);

    // ---- Rendering ----

    // processEntry(block, start, count).
    void processBlock(int32_t start, int32_t count);

    // Writes the buffer address into the bound variable of a described
    // DtFloatStream pin (describePins runs if needed). False, writing
    // nothing, for a pin that is not described, names no variable or is no
    // stream pin.
    [[nodiscard]] bool bindStream(int32_t pin, float* buffer);

private:
    // The LegacyHostCallback handed to main.
    static intptr_t callback(LegacyHostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer,
                             int32_t fourth) noexcept;
    void create();
    LegacyHostBlock& liveBlock() const;

    std::optional<SharedLibrary> owned_;
    const SharedLibrary* library_ = nullptr;
    LegacyMainEntry main_ = nullptr;
    Callback callback_;
    LegacyHostBlock* block_ = nullptr;
    std::vector<LegacyPinProperties> pins_;
};
