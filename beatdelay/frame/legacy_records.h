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
// include this header beside the newer generation's. The header is C11 as
// well as C++; C has no namespaces, so there every name of those
// enumerations carries the prefix Legacy instead (legacy::OpOpen is
// LegacyOpOpen, legacy::DtFloatStream is LegacyDtFloatStream).
//
// Offsets in the field comments are "32-bit / 64-bit".
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#define PINWORKS_LEGACY_ENUM(name) enum name : int32_t
#define PINWORKS_LEGACY(name) name
#define PINWORKS_LEGACY_LAYOUT_CHECK(condition, message) static_assert(condition, message)
#else
#include <stddef.h>
#include <stdint.h>
#define PINWORKS_LEGACY_ENUM(name) enum name
#define PINWORKS_LEGACY(name) Legacy##name
#define PINWORKS_LEGACY_LAYOUT_CHECK(condition, message) _Static_assert(condition, message)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LegacyHostBlock LegacyHostBlock;
typedef struct LegacyModuleProperties LegacyModuleProperties;
typedef struct LegacyPinProperties LegacyPinProperties;
typedef struct LegacyEventRecord LegacyEventRecord;

// Value of LegacyHostBlock::magic.
#define kLegacyHostBlockMagic 0x81ec8b55u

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

#ifdef __cplusplus
namespace legacy {
#endif

PINWORKS_LEGACY_ENUM(LegacyModuleOp){
    PINWORKS_LEGACY(OpOpen) = 0,
    PINWORKS_LEGACY(OpClose) = 1,
    PINWORKS_LEGACY(OpSetSampleRate) = 2,  // rate in the float argument
    PINWORKS_LEGACY(OpSetBlockSize) = 3,   // size in value
    PINWORKS_LEGACY(OpQueryA) = 4,
    PINWORKS_LEGACY(OpQueryB) = 5,
    PINWORKS_LEGACY(OpGetPinProperties) = 6,
    PINWORKS_LEGACY(OpAddEvent) = 7,  // pointer: a LegacyEventRecord
    PINWORKS_LEGACY(OpResume) = 8,
    PINWORKS_LEGACY(OpDescribeModule) = 9,  // pointer: a LegacyModuleProperties
    PINWORKS_LEGACY(OpNoPendingEvents) = 10,
};

PINWORKS_LEGACY_ENUM(LegacyHostOp){
    PINWORKS_LEGACY(SetPinStatus) = 0,     // index pin, value status, pointer sample time
    PINWORKS_LEGACY(ForwardPinValue) = 2,  // index pin, value the value word
    PINWORKS_LEGACY(GetSampleClock) = 3,  PINWORKS_LEGACY(RequestSleep) = 10, PINWORKS_LEGACY(GetPinCount) = 14,
};

PINWORKS_LEGACY_ENUM(PINWORKS_LEGACY(PinDirection)){PINWORKS_LEGACY(DirectionInput) = 0,
                                                    PINWORKS_LEGACY(DirectionOutput) = 1};

PINWORKS_LEGACY_ENUM(PINWORKS_LEGACY(PinDatatype)){PINWORKS_LEGACY(DtEnum) = 0, PINWORKS_LEGACY(DtForwarded) = 1,
                                                   PINWORKS_LEGACY(DtBool) = 4, PINWORKS_LEGACY(DtFloatStream) = 5,
                                                   PINWORKS_LEGACY(DtInt) = 6};

PINWORKS_LEGACY_ENUM(PINWORKS_LEGACY(PinStatus)){PINWORKS_LEGACY(StatusStop) = 0, PINWORKS_LEGACY(StatusOneOff) = 1,
                                                 PINWORKS_LEGACY(StatusRun) = 2};

PINWORKS_LEGACY_ENUM(PINWORKS_LEGACY(EventType)){PINWORKS_LEGACY(EventPinStatus) = 0, PINWORKS_LEGACY(EventData) = 2};

#ifdef __cplusplus
}  // namespace legacy
#endif

PINWORKS_LEGACY_LAYOUT_CHECK(sizeof(LegacyEventRecord) == 20 && offsetof(LegacyEventRecord, type) == 4 &&
                                 offsetof(LegacyEventRecord, param1) == 8 &&
                                 offsetof(LegacyEventRecord, param2) == 12 && offsetof(LegacyEventRecord, target) == 16,
                             "LegacyEventRecord: layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
PINWORKS_LEGACY_LAYOUT_CHECK(sizeof(LegacyHostBlock) == 108 && offsetof(LegacyHostBlock, dispatcher) == 4 &&
                                 offsetof(LegacyHostBlock, words1) == 8 && offsetof(LegacyHostBlock, object) == 32 &&
                                 offsetof(LegacyHostBlock, word2) == 36 && offsetof(LegacyHostBlock, word3) == 40 &&
                                 offsetof(LegacyHostBlock, processEntry) == 44 &&
                                 offsetof(LegacyHostBlock, words4) == 48,
                             "LegacyHostBlock: 32-bit layout");
PINWORKS_LEGACY_LAYOUT_CHECK(sizeof(LegacyModuleProperties) == 12 &&
                                 offsetof(LegacyModuleProperties, identifier) == 4 &&
                                 offsetof(LegacyModuleProperties, about) == 8,
                             "LegacyModuleProperties: 32-bit layout");
PINWORKS_LEGACY_LAYOUT_CHECK(sizeof(LegacyPinProperties) == 24 && offsetof(LegacyPinProperties, direction) == 4 &&
                                 offsetof(LegacyPinProperties, datatype) == 8 &&
                                 offsetof(LegacyPinProperties, name) == 12 &&
                                 offsetof(LegacyPinProperties, defaultText) == 16 &&
                                 offsetof(LegacyPinProperties, listText) == 20,
                             "LegacyPinProperties: 32-bit layout");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
PINWORKS_LEGACY_LAYOUT_CHECK(sizeof(LegacyHostBlock) == 128 && offsetof(LegacyHostBlock, dispatcher) == 8 &&
                                 offsetof(LegacyHostBlock, words1) == 16 && offsetof(LegacyHostBlock, object) == 40 &&
                                 offsetof(LegacyHostBlock, word2) == 48 && offsetof(LegacyHostBlock, word3) == 52 &&
                                 offsetof(LegacyHostBlock, processEntry) == 56 &&
                                 offsetof(LegacyHostBlock, words4) == 64,
                             "LegacyHostBlock: 64-bit layout");
PINWORKS_LEGACY_LAYOUT_CHECK(sizeof(LegacyModuleProperties) == 24 &&
                                 offsetof(LegacyModuleProperties, identifier) == 8 &&
                                 offsetof(LegacyModuleProperties, about) == 16,
                             "LegacyModuleProperties: 64-bit layout");
PINWORKS_LEGACY_LAYOUT_CHECK(sizeof(LegacyPinProperties) == 40 && offsetof(LegacyPinProperties, direction) == 8 &&
                                 offsetof(LegacyPinProperties, datatype) == 12 &&
                                 offsetof(LegacyPinProperties, name) == 16 &&
                                 offsetof(LegacyPinProperties, defaultText) == 24 &&
                                 offsetof(LegacyPinProperties, listText) == 32,
                             "LegacyPinProperties: 64-bit layout");
#else
#error "unsupported pointer width"
#endif

#ifdef __cplusplus
}  // extern "C"
#endif
