// How a value reaches a pin's bound variable: the one place that says how
// many bytes of which type the host writes for each datatype. Both
// generations number their datatypes alike (records.h, legacy_records.h),
// so one table serves both; an older-generation instance, however, gets only
// stream addresses written (its values arrive as events: instance.h).
//
// The host trusts the address the plug-in gave; memcpy, because the
// variable is a member of the plug-in's object of the datatype's type and
// nothing more may be assumed about it.
#pragma once

#include <cstdint>
#include <cstring>

#include "legacy_records.h"
#include "records.h"

static_assert(int32_t{DtEnum} == int32_t{legacy::DtEnum} && int32_t{DtForwarded} == int32_t{legacy::DtForwarded} &&
                  int32_t{DtBool} == int32_t{legacy::DtBool} &&
                  int32_t{DtFloatStream} == int32_t{legacy::DtFloatStream} && int32_t{DtInt} == int32_t{legacy::DtInt},
              "both generations number their datatypes alike");

// The buffer address of a stream pin.
inline void writeBoundStream(void* variable, float* buffer) { std::memcpy(variable, &buffer, sizeof buffer); }

// A value word into the variable of a list (16-bit selection), bool (one
// byte, 1 or 0) or int (32-bit signed) pin. False, writing nothing, for any
// other datatype: a stream takes an address, a forwarded pin stores nothing.
inline bool writeBoundValue(void* variable, int32_t datatype, int32_t word) {
    switch (datatype) {
    case DtEnum: {
        const auto selection = static_cast<int16_t>(word);
        std::memcpy(variable, &selection, sizeof selection);
        return true;
    }
    case DtBool: {
        const unsigned char flag = word != 0 ? 1 : 0;
        std::memcpy(variable, &flag, sizeof flag);
        return true;
    }
    case DtInt: std::memcpy(variable, &word, sizeof word); return true;
    default: return false;
    }
}
