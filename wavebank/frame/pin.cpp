#include "pin.h"

#include <cstdint>

#include "module_base.h"

void Pin::attach(ModuleBase* owner, int32_t pinIndex, int32_t pinDatatype, void* variable) {
    module = owner;
    index = pinIndex;
    datatype = pinDatatype;
    status = StatusStop;
    valueAddress = variable;
    storage.buffer = nullptr;
    if (variable != nullptr) return;

    switch (pinDatatype) {
    case DtEnum:
        storage.selection = 0;
        valueAddress = &storage.selection;
        break;
    case DtBool:
        storage.flag = 0;
        valueAddress = &storage.flag;
        break;
    case DtFloatStream:
        // Fetched once: the host keeps this buffer for the pin's life.
        storage.buffer = reinterpret_cast<float*>(owner->callHost(GetPinBuffer, pinIndex, 0, nullptr, 0));
        valueAddress = &storage.buffer;
        break;
    case DtInt:
        storage.word = 0;
        valueAddress = &storage.word;
        break;
    default:
        // A datatype that only the host gives a meaning has no value here.
        break;
    }
}

void Pin::applyStatus(int32_t newStatus) {
    if (module == nullptr) return;
    status = newStatus;
    module->onPinStatusChange(*this);
    if (newStatus == StatusOneOff) status = StatusStop;
}

void Pin::setStatus(uint32_t clock, int32_t newStatus) {
    if (module == nullptr) return;
    // The clock travels in the pointer argument, zero-extended.
    module->callHost(SetPinStatus, index, newStatus, reinterpret_cast<void*>(static_cast<uintptr_t>(clock)), 0);
}
