// What modhost and its bridge program (host/bridge) agree on.
//
// modhost runs `modhost-bridgeNN.exe JOB FOLDER` under Wine. FOLDER (a
// Windows path) holds kBridgeJobFile, the request as JSON:
//   {"dll": Windows path of the plug-in, "path": the path as the user gave
//    it, "callTimeout": seconds one call into the plug-in may take (0: no
//    limit), "arguments": the job's own}.
// The job writes its reply to standard output, byte for byte what the same
// work writes to its reply pipe in a forked child on Linux, and the bridge
// ends with status 0. When it cannot, the bridge ends with one of the
// statuses below; for an exception or a call time-out it first writes
// kBridgeEndFile into FOLDER:
//   {"event": kBridgeEventException, "code": the exception code,
//    "text": "access violation reading address 0x10 (exception 0xc0000005)",
//    "call": the call into the plug-in underway, "" if none}
//   {"event": kBridgeEventCallTimeout, "call": ..., "seconds": the limit}
#pragma once

inline constexpr const char* kBridgeJobFile = "job.json";
inline constexpr const char* kBridgeEndFile = "end.json";
inline constexpr const char* kBridgeEventException = "exception";
inline constexpr const char* kBridgeEventCallTimeout = "call-timeout";

// Exit statuses of the bridge besides 0. A job that throws ends with 70
// (kWorkThrew of child_process.h), its message last on standard output.
inline constexpr int kBridgeWorkThrew = 70;
inline constexpr int kBridgeException = 71;
inline constexpr int kBridgeCallTimeout = 72;
inline constexpr int kBridgeCannotStart = 73;  // bad command line, unreadable request, unknown job
