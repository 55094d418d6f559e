// What render tells the user on standard error: the settings it renders
// with, before it starts (every value with its unit, and where a default
// read in volts is not the number its text shows), and afterwards what went
// wrong in the output that the exit status does not show.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "modhost/output/sample_audit.h"
#include "engine/describe/pin_info.h"
#include "engine/render/renderer.h"

// One line per input pin: "  Pitch = 0.5 (5 V)", and for a stream left at
// its default whose text differs read in volts, the option that gives the
// number itself: "  BPM = 12 (12 V ... give --pin BPM=120 ...)".
// `given` holds the pins set on the command line.
void printPinSummary(std::ostream& out, const std::vector<PinInfo>& pins, const RenderRequest& request,
                     const std::set<int32_t>& given);

// "modhost: warning: ..." lines: non-finite samples per channel (count,
// first position), a channel that peaks above full scale (in dBFS, with the
// --gain that keeps it within), inputs fed outside their documented range,
// and inputs the plug-in replaced with values of its own. `audit` holds the
// channels as written (after --gain or --normalize).
// Returns the number of warnings printed.
int printRenderWarnings(std::ostream& out, const std::vector<PinInfo>& pins, const RenderRequest& request,
                        const RenderResult& result, const std::vector<SampleAudit::Channel>& audit, int sampleRate);

// A stream value with its unit: "0.5 (5 V)", "ramp 0.3 to 0.6 (3 V to 6 V)".
std::string streamValueText(const PinValue& value);
