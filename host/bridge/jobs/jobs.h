// Every job of the bridge program (bridge_jobs.cpp lists them by name).
#pragma once

#include "bridge_job.h"

// "describe": the plug-in's description as `modhost info --json` shows it:
// {"description": {...}} or {"loadError": "why it cannot be loaded"}.
void describeJob(const BridgeRequest& request, BridgeReply& reply);

// "render": renders the timeline of the arguments (engine/render/render_wire.h)
// and streams the samples back in frames, then the result.
void renderJob(const BridgeRequest& request, BridgeReply& reply);

// "bench": measures one configuration (engine/bench/bench_wire.h) with the
// clock read inside this process: {"figures": ...} or {"error": {"code",
// "message"}}.
void benchJob(const BridgeRequest& request, BridgeReply& reply);

// "fuzz-worker": a fuzz worker's cases (engine/fuzz/fuzz_worker.h) from "index"
// on, every "stride"-th, for "seconds", streamed as the worker's lines.
void fuzzWorkerJob(const BridgeRequest& request, BridgeReply& reply);

// "fuzz-trial": one case ("case": engine/fuzz/host_call.h's JSON) alone, in the
// lines of engine/fuzz/fuzz_worker.h's runFuzzTrial; for modhost fuzz --reproduce.
void fuzzTrialJob(const BridgeRequest& request, BridgeReply& reply);

// "probe": loads the plug-in and tells its generation: {"kind": "module" or
// "legacy"} or {"loadError": "<path>: why it cannot be loaded"}.
void probeJob(const BridgeRequest& request, BridgeReply& reply);

// "check": one validation check, {"check": name, "kind": "module" or
// "legacy", "seed": the check's own seed, "timeLimit": seconds (0: none),
// "trace": whether to write the call trace first}; replies as a check's
// child process does (engine/checks/check_reply.h).
void checkJob(const BridgeRequest& request, BridgeReply& reply);

// "against-render": the scenarios of validate --against on the plug-in,
// streamed as engine/against/against_renders.h writes them.
void againstRenderJob(const BridgeRequest& request, BridgeReply& reply);
