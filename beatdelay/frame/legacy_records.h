// Binary interface of the older module generation (the beatdelay library).
//
// Same rules as the newer generation: the 32-bit layout is the interface's
// own (every field one 32-bit word, pointers included); on 64-bit targets
// every address field is pointer-sized and the other fields keep their width,
// order and natural alignment. The event record has no address field and is
// 20 bytes on every target. The layout checks at the end hold on every target.
//
// Calling convention: the platform's default C convention everywhere.
//
// The records are in the global namespace (they are C records); the opcode,
// request and code enumerations live in namespace `legacy` so that a host can
// include this header beside the newer generation's.
//
// Offsets in the field comments are "32-bit / 64-bit".
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct LegacyHostBlock;

// Value of LegacyHostBlock::magic.
constexpr uint32_t kLegacyHostBlockMagic = 0x81ec8b55u;

// The host's request function; `pointer` may carry a sample time (unsigned
// 32-bit, zero-extended). Returns a pointer-sized value.
typedef intptr_t (*LegacyHostCallback)(LegacyHostBlock* block, int32_t opcode, int32_t index, int32_t value,
                                       void* pointer, int32_t fourth);

typedef int32_t (*LegacyDispatcherEntry)(LegacyHostBlock* block, int32_t opcode, int32_t index, int32_t value,
                                         void* pointer, float real);
typedef void (*LegacyProcessEntry)(LegacyHostBlock* block, int32_t start, int32_t count);

// The library's one export, resolved by the name "main" from the library's
// own handle.
typedef LegacyHostBlock* (*LegacyMainEntry)(LegacyHostCallback callback);

// Embedded in every module object; the host holds its address from `main`
// until OpClose, which destroys it.
struct LegacyHostBlock {
    uint32_t magic;                    // 0 / 0     kLegacyHostBlockMagic
    LegacyDispatcherEntry dispatcher;  // 4 / 8     opcode entry
    uint32_t words1[6];                // 8 / 16    0
    void* object;                      // 32 / 40   the module object
    uint32_t word2;                    // 36 / 48   0
    int32_t word3;                     // 40 / 52   1
    LegacyProcessEntry processEntry;   // 44 / 56   renders one block
    uint32_t words4[15];               // 48 / 64   0
};

// Filled by OpDescribeModule. Owned by the host; any fields past these are
// the host's and stay as it set them. Texts are static: MUST NOT be freed.
struct LegacyModuleProperties {
    const char* name;        // 0 / 0
    const char* identifier;  // 4 / 8
    const char* about;       // 8 / 16   lines joined by '\n'
};

// One pin's description (OpGetPinProperties). The module writes only the
// fields a pin needs; the rest keep what the caller put there.
struct LegacyPinProperties {
    void* variable;           // 0 / 0    module member bound to the pin
    int32_t direction;        // 4 / 8
    int32_t datatype;         // 8 / 12
    const char* name;         // 12 / 16
    const char* defaultText;  // 16 / 24
    const char* listText;     // 20 / 32  "label=number,label=number"
};

// A time-stamped pin change, handed over with OpAddEvent. The library copies
// it; the host's record is not referred to after the call.
struct LegacyEventRecord {
    uint32_t time;    // 0   sample time on the GetSampleClock clock
    int32_t type;     // 4   legacy::EventPinStatus or legacy::EventData
    int32_t param1;   // 8   EventPinStatus: new PinStatus; EventData: data word
    int32_t param2;   // 12  EventPinStatus: new value word; EventData: low 16 bits passed on
    uint32_t target;  // 16  EventPinStatus: pin number
};

}  // extern "C"

namespace legacy {

enum LegacyModuleOp : int32_t {
    OpOpen = 0,
    OpClose = 1,
    OpSetSampleRate = 2,  // rate in the float argument
    OpSetBlockSize = 3,   // size in value
    OpQueryA = 4,
    OpQueryB = 5,
    OpGetPinProperties = 6,
    OpAddEvent = 7,  // pointer: a LegacyEventRecord
    OpResume = 8,
    OpDescribeModule = 9,  // pointer: a LegacyModuleProperties
    OpNoPendingEvents = 10,
};

enum LegacyHostOp : int32_t {
    SetPinStatus = 0,     // index pin, value status, pointer sample time
    ForwardPinValue = 2,  // index pin, value the value word
    GetSampleClock = 3,
    RequestSleep = 10,
    GetPinCount = 14,
};

enum PinDirection : int32_t { DirectionInput = 0, DirectionOutput = 1 };

enum PinDatatype : int32_t { DtEnum = 0, DtForwarded = 1, DtBool = 4, DtFloatStream = 5, DtInt = 6 };

enum PinStatus : int32_t { StatusStop = 0, StatusOneOff = 1, StatusRun = 2 };

enum EventType : int32_t { EventPinStatus = 0, EventData = 2 };

}  // namespace legacy

static_assert(sizeof(LegacyEventRecord) == 20 && offsetof(LegacyEventRecord, type) == 4 &&
                  offsetof(LegacyEventRecord, param1) == 8 && offsetof(LegacyEventRecord, param2) == 12 &&
                  offsetof(LegacyEventRecord, target) == 16,
              "LegacyEventRecord: layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(LegacyHostBlock) == 108 && offsetof(LegacyHostBlock, dispatcher) == 4 &&
                  offsetof(LegacyHostBlock, words1) == 8 && offsetof(LegacyHostBlock, object) == 32 &&
                  offsetof(LegacyHostBlock, word2) == 36 && offsetof(LegacyHostBlock, word3) == 40 &&
                  offsetof(LegacyHostBlock, processEntry) == 44 && offsetof(LegacyHostBlock, words4) == 48,
              "LegacyHostBlock: 32-bit layout");
static_assert(sizeof(LegacyModuleProperties) == 12 && offsetof(LegacyModuleProperties, identifier) == 4 &&
                  offsetof(LegacyModuleProperties, about) == 8,
              "LegacyModuleProperties: 32-bit layout");
static_assert(sizeof(LegacyPinProperties) == 24 && offsetof(LegacyPinProperties, direction) == 4 &&
                  offsetof(LegacyPinProperties, datatype) == 8 && offsetof(LegacyPinProperties, name) == 12 &&
                  offsetof(LegacyPinProperties, defaultText) == 16 && offsetof(LegacyPinProperties, listText) == 20,
              "LegacyPinProperties: 32-bit layout");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(LegacyHostBlock) == 128 && offsetof(LegacyHostBlock, dispatcher) == 8 &&
                  offsetof(LegacyHostBlock, words1) == 16 && offsetof(LegacyHostBlock, object) == 40 &&
                  offsetof(LegacyHostBlock, word2) == 48 && offsetof(LegacyHostBlock, word3) == 52 &&
                  offsetof(LegacyHostBlock, processEntry) == 56 && offsetof(LegacyHostBlock, words4) == 64,
              "LegacyHostBlock: 64-bit layout");
static_assert(sizeof(LegacyModuleProperties) == 24 && offsetof(LegacyModuleProperties, identifier) == 8 &&
                  offsetof(LegacyModuleProperties, about) == 16,
              "LegacyModuleProperties: 64-bit layout");
static_assert(sizeof(LegacyPinProperties) == 40 && offsetof(LegacyPinProperties, direction) == 8 &&
                  offsetof(LegacyPinProperties, datatype) == 12 && offsetof(LegacyPinProperties, name) == 16 &&
                  offsetof(LegacyPinProperties, defaultText) == 24 && offsetof(LegacyPinProperties, listText) == 32,
              "LegacyPinProperties: 64-bit layout");
#else
#error "unsupported pointer width"
#endif
