// What the frame probe plug-in tells its host, and how the host asks it.
//
// The probe is a module built on the wavebank frame that reports, through
// the host callback, every call the frame makes into it. Reports are
// requests with numbers from kProbeFirstReport on, which no host request
// uses, so a host that records its requests records them in call order
// together with the frame's own.
#pragma once

#include <cstdint>

#include "records.h"

// Reports sent by the probe (the request's opcode); arguments as noted.
enum ProbeReport : int32_t {
    kProbeFirstReport = 1000,
    ReportAsked = 1000,       // getPinProperties: index = pin index asked about
    ReportStatusSeen = 1001,  // onPinStatusChange: index = pin index, value = status the pin shows,
                              // fourth = the pin's datatype
    ReportData = 1002,        // onDataEvent: index = extra, value = value, pointer = time (zero-extended)
    ReportClose = 1003,       // close
    ReportProcessA = 1004,    // process function A: index = start, value = count
    ReportProcessB = 1005,    // process function B: index = start, value = count
    ReportResume = 1006,      // resume
    ReportCalled = 1007,      // the EventCall target: pointer = the object it was called with
    ReportDestroyed = 1008,   // the probe's destructor
};

// OpNotify commands (the dispatcher's value argument).
enum ProbeCommand : int32_t {
    CommandSelectA = 1,      // setProcessFunction(process function A)
    CommandSelectB = 2,      // setProcessFunction(process function B)
    CommandSelectNull = 3,   // setProcessFunction(null)
    CommandGetState = 4,     // pointer: ProbeState*, filled
    CommandGetPin = 5,       // index: pin; pointer: ProbePinReport*, filled
    CommandSetStatus = 6,    // index: pin; pointer: const ProbeStatusCommand*
    CommandSampleClock = 7,  // pointer: uint32_t*, receives getSampleClock()
};

// The probe's pins. Pin 2 is the last described one and carries kPinRepeat.
enum ProbePin : int32_t { ProbePinIn = 0, ProbePinMode = 1, ProbePinOut = 2, ProbePinCount = 3 };

// The frame's view of the probe instance.
struct ProbeState {
    float sampleRate;           // getSampleRate()
    int32_t blockSize;          // getBlockSize()
    int32_t pinCount;           // getPinCount()
    ProcessEntry current;       // getProcessFunction()
    ProcessEntry processA;      // entry of process function A
    ProcessEntry processB;      // entry of process function B
    ProcessEntry nothing;       // the base's do-nothing entry
    EventCallEntry callTarget;  // an EventCall target that sends ReportCalled
    void* inVariable;           // address of the member bound to pin 0
    void* modeVariable;         // address of the member bound to pin 1
};

// One pin as the frame holds it.
struct ProbePinReport {
    int32_t exists;      // getPin(index) is not null
    int32_t attached;    // the pin has been filled at open
    int32_t index;       // the pin's own number
    int32_t status;      // its current PinStatus
    int32_t datatype;    // its PinDatatype
    void* valueAddress;  // where its value lives
    void* pointerValue;  // the address stored at valueAddress (stream pins), else null
};

struct ProbeStatusCommand {
    uint32_t clock;  // sample clock for setStatus
    int32_t status;  // PinStatus for setStatus
};
