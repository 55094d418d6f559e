// Every job of the bridge program (bridge_jobs.cpp lists them by name).
#pragma once

#include "bridge_job.h"

// "describe": the plug-in's description as `modhost info --json` shows it:
// {"description": {...}} or {"loadError": "why it cannot be loaded"}.
void describeJob(const BridgeRequest& request, BridgeReply& reply);
