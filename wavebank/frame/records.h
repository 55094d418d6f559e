// Binary interface of the newer module generation (the wavebank library).
//
// Every record here crosses the host boundary. The 32-bit layout is the
// interface's own: every field is one 32-bit word, pointers included. On
// 64-bit targets every field that can carry an address (pointers, entry
// addresses, hostData, ModuleEvent::target) is pointer-sized, every other
// field keeps its width, and fields keep their order with natural alignment.
// The layout checks at the end of this file hold on every target.
//
// Calling convention: every export, block entry and host callback uses the
// platform's default C convention (cdecl on 32-bit Windows).
//
// Offsets in the field comments are "32-bit / 64-bit".
#pragma once

// The header is C11 as well as C++: a host written in C includes it as it is.
#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
// Enumerations keep a 32-bit type in C++; in C an enumeration is an int,
// which is 32 bits on every target of the interface.
#define PINWORKS_ENUM(name) enum name : int32_t
#define PINWORKS_LAYOUT_CHECK(condition, message) static_assert(condition, message)
#else
#include <stddef.h>
#include <stdint.h>
#define PINWORKS_ENUM(name) enum name
#define PINWORKS_LAYOUT_CHECK(condition, message) _Static_assert(condition, message)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostBlock HostBlock;
typedef struct ModuleEvent ModuleEvent;
typedef struct ModuleProperties ModuleProperties;
typedef struct PinProperties PinProperties;

// Value of HostBlock::magic: the host recognises a module block by it.
#define kHostBlockMagic 0x8d0c558bu
enum {
    // Written into ModuleProperties::interfaceVersion for every index.
    kInterfaceVersion = 2120,
    // The only module kind that makeModule creates.
    kModuleKind = 1,
    // PinProperties::flags: repeat this (last) pin for every further host pin.
    kPinRepeat = 8,
};

// The host's request function. `block` is the address of the instance's
// HostBlock. `pointer` is pointer-sized because it may carry an address or a
// sample clock (an unsigned 32-bit clock, zero-extended). The result is a
// 32-bit integer or, for GetPinBuffer, an address.
typedef intptr_t (*HostCallback)(HostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer,
                                 int32_t fourth);

// Block entries. The dispatcher takes the block address; process and event
// take the value of HostBlock::object, NOT the block address.
typedef int32_t (*DispatcherEntry)(HostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer,
                                   float real);
typedef void (*ProcessEntry)(void* object, int32_t start, int32_t count);
typedef void (*EventEntry)(void* object, ModuleEvent* event);

// Entry called for an EventCall event: target holds its address, and the
// frame calls it with the module object. A null target does nothing.
typedef void (*EventCallEntry)(void* object);

// The library's two exports, as a host resolves them by these names.
// getModuleProperties fills the host's record (interfaceVersion for every
// index; the texts for index 0 only) and answers 1 for a module index,
// else 0. makeModule creates an instance and returns its block; null for
// an index or kind it does not serve, or when it cannot allocate.
typedef int32_t (*GetModulePropertiesEntry)(int32_t index, ModuleProperties* record);
typedef HostBlock* (*MakeModuleEntry)(int32_t index, int32_t kind, HostCallback callback, intptr_t hostData);

// Filled by getModuleProperties. Owned by the host; the texts it points to
// are static texts of the library and MUST NOT be freed.
struct ModuleProperties {
    const char* name;          // 0 / 0    index 0 only: module name
    const char* identifier;    // 4 / 8    index 0 only: module identifier
    const char* about;         // 8 / 16   index 0 only: about text, lines joined by '\n'
    uint32_t unnamed1;         // 12 / 24  never written by the library
    uint32_t unnamed2;         // 16 / 28  never written by the library
    int32_t interfaceVersion;  // 20 / 32  always kInterfaceVersion
};

// Embedded in every module object; its address is the instance's identity
// towards the host. It ceases to exist when the host sends OpClose.
struct HostBlock {
    uint32_t magic;              // 0 / 0    kHostBlockMagic
    int32_t flags;               // 4 / 4    1; never read by the library
    intptr_t hostData;           // 8 / 8    4th argument of makeModule; never read by the library
    void* object;                // 12 / 16  the module object: pass it to process and event
    uint32_t reserved0;          // 16 / 24  0
    DispatcherEntry dispatcher;  // 20 / 32  never changes
    ProcessEntry process;        // 24 / 40  the current process function's entry; changes
                                 //          whenever the module names another (ProcessFunctionChanged)
    EventEntry event;            // 28 / 48  never changes
    uint32_t reserved[4];        // 32 / 56  0
};

// One pin's description. When the host asks (OpGetPinProperties) the record
// is the host's own and the module writes only the fields that apply.
struct PinProperties {
    void* variable;           // 0 / 0    module member bound to the pin, or null
    int32_t direction;        // 4 / 8    PinDirection
    int32_t datatype;         // 8 / 12   PinDatatype
    const char* name;         // 12 / 16  pin name
    const char* defaultText;  // 16 / 24  default value as decimal text
    const char* listText;     // 20 / 32  DtEnum choices: "label=number,label=number"
    int32_t flags;            // 24 / 40  kPinRepeat
    int32_t spare;            // 28 / 44  neither read nor written by the library
};

// Delivered through the event entry. Owned by the host; the library reads it
// only during the call.
struct ModuleEvent {
    uint32_t time;    // 0 / 0    sample time; passed on for EventData only
    int32_t type;     // 4 / 4    EventType
    int32_t value;    // 8 / 8    EventPinStatus: new PinStatus; EventData: a value
    int16_t extra;    // 12 / 12  EventData only; the next two bytes are not read
    intptr_t target;  // 16 / 16  EventPinStatus: pin index; EventCall: an EventCallEntry
};

// Opcodes of the dispatcher. Every other opcode does nothing and yields 0.
PINWORKS_ENUM(ModuleOp){
    OpOpen = 0,
    OpClose = 1,
    OpSetSampleRate = 2,  // rate in the float argument
    OpSetBlockSize = 3,   // size in value
    OpGetPinProperties = 6,
    OpResume = 8,
    OpNotify = 12,
};

// Requests the library sends through the HostCallback.
PINWORKS_ENUM(HostOp){
    SetPinStatus = 0,  // index pin, value status, pointer sample clock
    GetSampleClock = 3,
    GetPinBuffer = 7,  // index pin; result the buffer address
    RequestSleep = 10,  GetPinCount = 14, ProcessFunctionChanged = 22,
};

PINWORKS_ENUM(PinDirection){DirectionInput = 0, DirectionOutput = 1};

PINWORKS_ENUM(PinDatatype){
    DtEnum = 0,         // 16-bit signed list selection
    DtForwarded = 1,    // older generation only
    DtBool = 4,         // one byte
    DtFloatStream = 5,  // address of a buffer of 32-bit floats
    DtInt = 6,          // 32-bit signed
};

PINWORKS_ENUM(PinStatus){StatusStop = 0, StatusOneOff = 1, StatusRun = 2};

PINWORKS_ENUM(EventType){EventPinStatus = 0, EventData = 2, EventCall = 21};

#if UINTPTR_MAX == 0xFFFFFFFFu
PINWORKS_LAYOUT_CHECK(sizeof(ModuleProperties) == 24 && offsetof(ModuleProperties, identifier) == 4 &&
                          offsetof(ModuleProperties, about) == 8 && offsetof(ModuleProperties, unnamed1) == 12 &&
                          offsetof(ModuleProperties, unnamed2) == 16 &&
                          offsetof(ModuleProperties, interfaceVersion) == 20,
                      "ModuleProperties: 32-bit layout");
PINWORKS_LAYOUT_CHECK(sizeof(HostBlock) == 48 && offsetof(HostBlock, flags) == 4 &&
                          offsetof(HostBlock, hostData) == 8 && offsetof(HostBlock, object) == 12 &&
                          offsetof(HostBlock, reserved0) == 16 && offsetof(HostBlock, dispatcher) == 20 &&
                          offsetof(HostBlock, process) == 24 && offsetof(HostBlock, event) == 28 &&
                          offsetof(HostBlock, reserved) == 32,
                      "HostBlock: 32-bit layout");
PINWORKS_LAYOUT_CHECK(sizeof(PinProperties) == 32 && offsetof(PinProperties, direction) == 4 &&
                          offsetof(PinProperties, datatype) == 8 && offsetof(PinProperties, name) == 12 &&
                          offsetof(PinProperties, defaultText) == 16 && offsetof(PinProperties, listText) == 20 &&
                          offsetof(PinProperties, flags) == 24 && offsetof(PinProperties, spare) == 28,
                      "PinProperties: 32-bit layout");
PINWORKS_LAYOUT_CHECK(sizeof(ModuleEvent) == 20 && offsetof(ModuleEvent, type) == 4 &&
                          offsetof(ModuleEvent, value) == 8 && offsetof(ModuleEvent, extra) == 12 &&
                          offsetof(ModuleEvent, target) == 16,
                      "ModuleEvent: 32-bit layout");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
PINWORKS_LAYOUT_CHECK(sizeof(ModuleProperties) == 40 && offsetof(ModuleProperties, identifier) == 8 &&
                          offsetof(ModuleProperties, about) == 16 && offsetof(ModuleProperties, unnamed1) == 24 &&
                          offsetof(ModuleProperties, unnamed2) == 28 &&
                          offsetof(ModuleProperties, interfaceVersion) == 32,
                      "ModuleProperties: 64-bit layout");
PINWORKS_LAYOUT_CHECK(sizeof(HostBlock) == 72 && offsetof(HostBlock, flags) == 4 &&
                          offsetof(HostBlock, hostData) == 8 && offsetof(HostBlock, object) == 16 &&
                          offsetof(HostBlock, reserved0) == 24 && offsetof(HostBlock, dispatcher) == 32 &&
                          offsetof(HostBlock, process) == 40 && offsetof(HostBlock, event) == 48 &&
                          offsetof(HostBlock, reserved) == 56,
                      "HostBlock: 64-bit layout");
PINWORKS_LAYOUT_CHECK(sizeof(PinProperties) == 48 && offsetof(PinProperties, direction) == 8 &&
                          offsetof(PinProperties, datatype) == 12 && offsetof(PinProperties, name) == 16 &&
                          offsetof(PinProperties, defaultText) == 24 && offsetof(PinProperties, listText) == 32 &&
                          offsetof(PinProperties, flags) == 40 && offsetof(PinProperties, spare) == 44,
                      "PinProperties: 64-bit layout");
PINWORKS_LAYOUT_CHECK(sizeof(ModuleEvent) == 24 && offsetof(ModuleEvent, type) == 4 &&
                          offsetof(ModuleEvent, value) == 8 && offsetof(ModuleEvent, extra) == 12 &&
                          offsetof(ModuleEvent, target) == 16,
                      "ModuleEvent: 64-bit layout");
#else
#error "unsupported pointer width"
#endif

#ifdef __cplusplus
}  // extern "C"
#endif
