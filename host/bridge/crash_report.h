// How the bridge ends when the plug-in does not let a job finish: an
// exception nobody handles, or a call into the plug-in that runs past its
// limit. Either way the bridge writes its account of it (the exception in
// words, the module and offset it happened at, the call underway) into the
// job folder's end file, then ends itself at once, without running any of
// the plug-in's code again. See engine/jobs/bridge_protocol.h.
#pragma once

#include <cstddef>
#include <string>

// Installs the handler for exceptions nobody handles and turns off every
// error dialog. `folder`: the job folder (a Windows path).
void startCrashReports(const std::string& folder);

// A thread that ends the bridge when one tracked call (CallTracker) runs
// longer than `seconds`.
void startCallWatchdog(double seconds);

// A thread that ends the bridge the same way once `seconds` have passed from
// now, whatever runs: the time limit of a whole job (a validation check).
void startJobWatchdog(double seconds);

// "access violation reading address 0x00000010 (exception 0xc0000005) at
// wavebank.dll+0x1a2b": the words for an exception, written into `out`
// (never more than `size` bytes, terminated) without allocating.
void describeException(unsigned long code, const void* address, const unsigned long long* information,
                       unsigned informationCount, char* out, std::size_t size);
