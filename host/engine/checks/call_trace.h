// CallTrace: every call between host and plug-in, in order, with its
// arguments and result, as JSON lines, for re-running a failed check.
//
// The tracer stands between the two at the entries the host resolves
// (SharedLibrary's symbol filter): makeModule, getModuleProperties and main
// are replaced by entries that log and pass on; the host callback handed to
// them by one that logs each request; and the host gets a shadow of every
// instance's block whose dispatcher, process and event entries log and call
// the instance's own. After every call into the plug-in the shadow takes
// over every other word of the real block, so what the host reads there is
// what the plug-in wrote.
//
// A traced run is a diagnosis, not a verdict: the host sees the shadow's
// address and the tracer's entries, and checks of addresses can read
// differently. Each line is written at once with write(2) from a fixed
// buffer, so nothing allocates and a crash keeps every line before it.
//
// One line per call, e.g.
//   {"n":3,"call":"dispatcher","block":"0x...","opcode":0,"index":0,"value":0,"pointer":"0x0","real":0,"result":0}
//   {"n":4,"call":"request","block":"0x...","opcode":6,"index":0,"value":0,"pointer":"0x0","fourth":0,"result":7}
//   {"n":5,"call":"process","block":"0x...","start":0,"count":64}
#pragma once

// Starts tracing in this process (a check's child): lines go to `fd`.
void startCallTrace(int fd);
