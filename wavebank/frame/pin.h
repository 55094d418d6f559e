// Pin: one numbered pin of a wavebank module instance.
//
// The value of a pin lives at its valueAddress: the module member bound to
// it (the host keeps that member current), or the pin's own storage when no
// member is bound. The frame never copies pin values.
#pragma once

#include <cstdint>

#include "records.h"

class ModuleBase;

class Pin {
public:
    Pin() = default;
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;
    virtual ~Pin() = default;

    // Fills a pin at open. Unbound stream pins fetch their buffer address
    // from the host (GetPinBuffer) here, once.
    void attach(ModuleBase* owner, int32_t pinIndex, int32_t pinDatatype, void* variable);
    // Delivers a new input status to the module; a one-off status reads as
    // stopped again after the module has been told. An empty pin ignores it.
    void applyStatus(int32_t newStatus);
    // Tells the host that this output pin's stream has `newStatus` from
    // sample clock `clock` on. The pin's own status is not changed. An empty
    // pin sends nothing.
    void setStatus(uint32_t clock, int32_t newStatus);

    int32_t getStatus() const { return status; }
    int32_t getIndex() const { return index; }
    int32_t getDatatype() const { return datatype; }
    void* getValueAddress() const { return valueAddress; }
    bool isAttached() const { return module != nullptr; }

private:
    void* valueAddress = nullptr;  // bound variable, &storage, or null
    ModuleBase* module = nullptr;  // owner; null while the pin is empty
    int32_t index = -1;            // the pin's number
    int32_t status = StatusStop;   // current PinStatus
    int32_t datatype = -1;         // PinDatatype
    union {
        float* buffer;      // unbound DtFloatStream: the host's buffer address
        int32_t word;       // unbound DtInt
        int16_t selection;  // unbound DtEnum
        uint8_t flag;       // unbound DtBool
    } storage{};
};
