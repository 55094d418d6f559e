// Every job of the bridge program (bridge_jobs.cpp lists them by name).
#pragma once

#include "bridge_job.h"

// "describe": the plug-in's description as `modhost info --json` shows it:
// {"description": {...}} or {"loadError": "why it cannot be loaded"}.
void describeJob(const BridgeRequest& request, BridgeReply& reply);

// "probe": loads the plug-in and tells its generation: {"kind": "module" or
// "legacy"} or {"loadError": "<path>: why it cannot be loaded"}.
void probeJob(const BridgeRequest& request, BridgeReply& reply);

// "check": one validation check, {"check": name, "kind": "module" or
// "legacy", "seed": the check's own seed, "timeLimit": seconds (0: none),
// "trace": whether to write the call trace first}; replies as a check's
// child process does (validate/check_reply.h).
void checkJob(const BridgeRequest& request, BridgeReply& reply);
