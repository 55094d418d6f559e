// LegacyPin: one numbered pin of a beatdelay module instance.
//
// Pins are created by the frame at open and live until the instance is
// destroyed; only their status changes in between. A pin keeps the address of
// the module member it is bound to: the host writes stream buffer addresses
// into that member itself, and the frame stores there the list, flag and
// integer values that arrive with events (applyChange).
#pragma once

#include <cstdint>

#include "legacy_records.h"

class LegacyModuleBase;

class LegacyPin {
public:
    // No pin datatype: a pin with it stores nothing.
    static constexpr int32_t kNoDatatype = -1;

    LegacyPin() = default;
    LegacyPin(const LegacyPin&) = delete;
    LegacyPin& operator=(const LegacyPin&) = delete;
    LegacyPin(LegacyPin&&) = delete;
    LegacyPin& operator=(LegacyPin&&) = delete;
    virtual ~LegacyPin() = default;

    // Sets the pin up at open, with status StatusStop.
    void attach(LegacyModuleBase* owner, int32_t pinIndex, int32_t pinDatatype, void* boundVariable);

    // Stores a new status and, by the datatype, the value word, then tells
    // the module (onPinStatusChange). DtForwarded stores nothing and sends
    // ForwardPinValue first. A one-off status reads as stopped again once the
    // module has been told: the module sees it during exactly one call.
    void applyChange(int32_t newStatus, int32_t value);

    // Tells the host that this (output) pin's stream has `newStatus` from
    // sample time `clock` on (SetPinStatus). The pin's own status is kept.
    void setStatus(uint32_t clock, int32_t newStatus);

    int32_t getStatus() const { return status; }
    int32_t getIndex() const { return index; }
    int32_t getDatatype() const { return datatype; }
    void* getVariable() const { return variable; }

private:
    void* variable = nullptr;             // module member bound to the pin, or null
    LegacyModuleBase* module = nullptr;   // owner; null until attached
    int32_t index = -1;                   // the pin's number, its place in the array
    int32_t status = legacy::StatusStop;  // current PinStatus, changed by applyChange only
    int32_t datatype = kNoDatatype;       // PinDatatype as the module described it
};
