#include "bare_host.h"

namespace {

BareHostState* active = nullptr;

intptr_t answer(int32_t opcode, int32_t index) noexcept {
    BareHostState* state = active;
    if (state == nullptr) return 0;
    if (opcode >= 0 && opcode < BareHostState::kCountedRequests)
        ++state->requests[opcode];
    else
        ++state->otherRequests;
    switch (opcode) {
    case GetSampleClock: return static_cast<intptr_t>(state->sampleClock);
    case GetPinCount: return state->pinCount;
    case GetPinBuffer:
        if (index < 0 || index >= BareHostState::kMaxPins) return 0;
        return reinterpret_cast<intptr_t>(state->pinBuffers[index]);
    default: return 0;
    }
}

intptr_t moduleCallback(HostBlock*, int32_t opcode, int32_t index, int32_t, void*, int32_t) noexcept {
    return answer(opcode, index);
}

intptr_t legacyCallback(LegacyHostBlock*, int32_t opcode, int32_t index, int32_t, void*, int32_t) noexcept {
    return answer(opcode, index);
}

}  // namespace

BareModule::BareModule(const ModuleExports& exports, BareHostState& state, bool nullCallback, intptr_t hostData) {
    active = &state;
    block_ = exports.makeModule(0, kModuleKind, nullCallback ? nullptr : &moduleCallback, hostData);
}

BareModule::~BareModule() { close(); }

int32_t BareModule::dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float real) {
    const int32_t result = block_->dispatcher(block_, opcode, index, value, pointer, real);
    if (opcode == OpClose) block_ = nullptr;
    return result;
}

void BareModule::close() {
    if (block_ != nullptr) dispatch(OpClose);
}

BareLegacyModule::BareLegacyModule(LegacyMainEntry main, BareHostState& state, bool nullCallback) {
    active = &state;
    block_ = main(nullCallback ? nullptr : &legacyCallback);
}

BareLegacyModule::~BareLegacyModule() { close(); }

int32_t BareLegacyModule::dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float real) {
    const int32_t result = block_->dispatcher(block_, opcode, index, value, pointer, real);
    if (opcode == legacy::OpClose) block_ = nullptr;
    return result;
}

void BareLegacyModule::close() {
    if (block_ != nullptr) dispatch(legacy::OpClose);
}
