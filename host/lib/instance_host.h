// InstanceHost: drives one instance of a plug-in of either generation the
// way a host does; one template for what both generations' life cycles
// share. `Generation` (generation_traits.h) names the block type, its magic,
// the pin record, the entries and the opcodes; `Callbacks` is the callback
// policy:
//   - RecordingHost (recording_host.h): every request logged, answers from a
//     HostScript with hooks; host-side only (it allocates and locks);
//   - FixedCallbacks (fixed_callbacks.h): answers from a fixed table,
//     requests counted in a fixed array; safe on the audio path.
// ModuleHost and LegacyModuleHost (and their fixed twins) add what is the
// generation's own: creation, events, the process call's name.
//
// Bound variables: the host keeps the value of every pin that names a
// `variable` in its description current, by writing there (bindStream). The
// host trusts the address the plug-in gave.
//
// Misuse by the caller (any call after close) throws std::logic_error.
// Only dispatch, process and the event calls run while a plug-in works;
// with FixedCallbacks none of them allocates (describePins does: call it
// while setting up).
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bound_variable.h"
#include "generation_traits.h"
#include "load_error.h"
#include "shared_library.h"

template <class Generation, class Callbacks>
class InstanceHost : public Callbacks {
public:
    using Block = typename Generation::Block;
    using PinRecord = typename Generation::PinRecord;
    static constexpr int32_t kMaxDescribedPins = 1024;

    InstanceHost(const InstanceHost&) = delete;
    InstanceHost& operator=(const InstanceHost&) = delete;

    // Sends OpClose if the instance still exists.
    ~InstanceHost() {
        if (block_ == nullptr || untrusted_) return;
        try {
            close();
        } catch (...) {
            // A hook failing during close has nobody left to tell.
        }
    }

    const SharedLibrary& library() const { return *library_; }

    // The instance's block; null once it is closed.
    Block* block() const { return block_; }
    bool alive() const { return block_ != nullptr; }
    // True for a block kept although its magic is wrong (keepWrongMagic):
    // it may be looked at, but no entry of it is called, close included.
    bool untrusted() const { return untrusted_; }

    // ---- Opcodes (dispatcher entry) ----

    // Any opcode. OpClose through here is handled as close() is.
    int32_t dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* pointer = nullptr, float real = 0.0f) {
        Block& block = liveBlock();
        const int32_t result = Generation::dispatch(block, opcode, index, value, pointer, real);
        if (opcode == Generation::kOpClose) {
            // The block went with the instance; its address may come back
            // for the next instance.
            block_ = nullptr;
            pins_.clear();
            this->detachBlock();
        }
        this->afterCall();
        return result;
    }
    int32_t open() { return dispatch(Generation::kOpOpen); }
    int32_t close() { return dispatch(Generation::kOpClose); }
    int32_t setSampleRate(float rate) { return dispatch(Generation::kOpSetSampleRate, 0, 0, nullptr, rate); }
    int32_t setBlockSize(int32_t size) { return dispatch(Generation::kOpSetBlockSize, 0, size); }
    int32_t resume() { return dispatch(Generation::kOpResume); }

    // OpGetPinProperties on the caller's record as it is (the plug-in writes
    // only the fields that apply). True on a nonzero answer.
    bool getPinProperties(int32_t pin, PinRecord& record) {
        return dispatch(Generation::kOpGetPinProperties, pin, 0, &record) != 0;
    }
    // The same on a record cleared to zero; nothing past the last pin.
    std::optional<PinRecord> getPinProperties(int32_t pin) {
        PinRecord record{};
        if (!getPinProperties(pin, record)) return std::nullopt;
        return record;
    }
    // Asks for pins 0, 1, 2... until the plug-in answers 0 (at most
    // kMaxDescribedPins), keeps the descriptions for the bind helpers and
    // returns them.
    const std::vector<PinRecord>& describePins() {
        pins_.clear();
        for (int32_t pin = 0; pin < kMaxDescribedPins; ++pin) {
            std::optional<PinRecord> record = getPinProperties(pin);
            if (!record) break;
            pins_.push_back(*record);
        }
        return pins_;
    }
    // The descriptions of the last describePins (empty before).
    const std::vector<PinRecord>& pins() const { return pins_; }

    // Writes the buffer address into the bound variable of a described
    // stream pin (describePins runs if needed). False, writing nothing, for
    // a pin that is not described, names no variable or is no stream pin.
    [[nodiscard]] bool bindStream(int32_t pin, float* buffer) {
        const PinRecord* record = describedPin(pin, Generation::kDtFloatStream);
        if (record == nullptr) return false;
        writeBoundStream(record->variable, buffer);
        return true;
    }

protected:
    // Loads the library and keeps it loaded while the host lives.
    InstanceHost(const std::string& path, typename Callbacks::Answers answers)
        : Callbacks(std::move(answers), Generation::kServesPinBuffers),
          owned_(SharedLibrary::open(path)),
          library_(&*owned_) {}
    // Borrows a loaded library, which MUST outlive the host.
    InstanceHost(const SharedLibrary& library, typename Callbacks::Answers answers)
        : Callbacks(std::move(answers), Generation::kServesPinBuffers), library_(&library) {}

    // The callback to hand the factory (null for none).
    static typename Generation::Callback callbackFor(bool none) {
        return none ? nullptr : &Callbacks::template trampoline<Block>;
    }

    // Takes the block the factory returned. Throws LoadError naming the
    // file for a null block (`factory` says what returned it) or a block
    // whose magic is not the generation's (such an instance is left alone:
    // its dispatcher cannot be trusted to close it), unless keepWrongMagic:
    // then the block is kept to be looked at only (untrusted()). With
    // acceptNull a null block leaves the host without an instance (alive()
    // false) instead: for a host that asks for modules that may not exist.
    void adopt(Block* made, const std::string& factory, bool keepWrongMagic = false, bool acceptNull = false) {
        if (made == nullptr && acceptNull) return;
        if (made == nullptr) throw LoadError(library_->path(), factory + " returned null");
        if (made->magic != Generation::kMagic && keepWrongMagic) {
            block_ = made;
            untrusted_ = true;
            return;
        }
        if (made->magic != Generation::kMagic) {
            std::ostringstream problem;
            problem << factory << " returned a block with magic 0x" << std::hex << made->magic << " instead of 0x"
                    << Generation::kMagic << ": not a " << Generation::kBlockName;
            throw LoadError(library_->path(), problem.str());
        }
        block_ = made;
        this->attachBlock(block_);
        this->afterCall();
    }

    Block& liveBlock() const {
        if (block_ == nullptr) throw std::logic_error(std::string(Generation::kHostName) + ": the instance is closed");
        if (untrusted_) throw std::logic_error(std::string(Generation::kHostName) + ": the block's magic is wrong");
        return *block_;
    }

    // The described pin with that datatype that names a variable, or null.
    const PinRecord* describedPin(int32_t pin, int32_t datatype) {
        if (pins_.empty()) describePins();
        if (pin < 0 || static_cast<std::size_t>(pin) >= pins_.size()) return nullptr;
        const PinRecord& record = pins_[static_cast<std::size_t>(pin)];
        if (record.variable == nullptr || record.datatype != datatype) return nullptr;
        return &record;
    }

    // The process entry the block holds now, with the generation's
    // arguments.
    void render(int32_t start, int32_t count) {
        Block& block = liveBlock();
        Generation::process(block, start, count);
        this->afterCall();
    }

private:
    std::optional<SharedLibrary> owned_;
    const SharedLibrary* library_ = nullptr;
    Block* block_ = nullptr;
    bool untrusted_ = false;
    std::vector<PinRecord> pins_;
};
