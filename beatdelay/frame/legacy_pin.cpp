#include "legacy_pin.h"

#include <cstring>

#include "legacy_module_base.h"

void LegacyPin::attach(LegacyModuleBase* owner, int32_t pinIndex, int32_t pinDatatype, void* boundVariable) {
    variable = boundVariable;
    module = owner;
    index = pinIndex;
    status = legacy::StatusStop;
    datatype = pinDatatype;
}

void LegacyPin::applyChange(int32_t newStatus, int32_t value) {
    status = newStatus;
    switch (datatype) {
    case legacy::DtEnum:
        if (variable != nullptr) {
            // Only the low-order half of a wider member is written.
            const auto selection = static_cast<int16_t>(value);
            std::memcpy(variable, &selection, sizeof selection);
        }
        break;
    case legacy::DtForwarded:
        if (module != nullptr) module->callHost(legacy::ForwardPinValue, index, value, nullptr, 0);
        break;
    case legacy::DtBool:
        if (variable != nullptr) {
            const uint8_t flag = value != 0 ? 1 : 0;
            std::memcpy(variable, &flag, sizeof flag);
        }
        break;
    case legacy::DtInt:
        if (variable != nullptr) std::memcpy(variable, &value, sizeof value);
        break;
    default:  // DtFloatStream: the host keeps the buffer address itself
        break;
    }
    if (module != nullptr) module->onPinStatusChange(*this);
    if (newStatus == legacy::StatusOneOff) status = legacy::StatusStop;
}

void LegacyPin::setStatus(uint32_t clock, int32_t newStatus) {
    if (module == nullptr) return;
    // The sample time travels in the pointer argument, zero-extended.
    module->callHost(legacy::SetPinStatus, index, newStatus, reinterpret_cast<void*>(static_cast<uintptr_t>(clock)), 0);
}
