// The jobs that run the same in a forked child and in the bridge
// (job_table.cpp lists them by name). Each reads its arguments from the
// request and writes its reply, as described here, to the reply.
#pragma once

#include "engine/jobs/job.h"

// "describe": the plug-in's description as `modhost info --json` shows it:
// {"description": {...}} or {"loadError": "why it cannot be loaded"}.
void describeJob(const JobRequest& request, JobReply& reply);

// "render": renders the timeline of the arguments (engine/render/render_wire.h)
// and streams the samples back in frames, then the result.
void renderJob(const JobRequest& request, JobReply& reply);

// "bench": measures one configuration (engine/bench/bench_wire.h) with the
// clock read inside this process: {"figures": ...} or {"error": {"code",
// "message"}}.
void benchJob(const JobRequest& request, JobReply& reply);

// "fuzz-worker": a fuzz worker's cases (engine/fuzz/fuzz_worker.h) from "index"
// on, every "stride"-th, for "seconds", streamed as the worker's lines.
void fuzzWorkerJob(const JobRequest& request, JobReply& reply);

// "fuzz-trial": one case ("case": engine/fuzz/host_call.h's JSON) alone, in the
// lines of engine/fuzz/fuzz_worker.h's runFuzzTrial; for modhost fuzz --reproduce.
void fuzzTrialJob(const JobRequest& request, JobReply& reply);

// "probe": loads the plug-in and tells its generation: {"kind": "module" or
// "legacy"} or {"loadError": "<path>: why it cannot be loaded"}.
void probeJob(const JobRequest& request, JobReply& reply);

// "against-render": the scenarios of validate --against on the plug-in,
// streamed as engine/against/against_renders.h writes them.
void againstRenderJob(const JobRequest& request, JobReply& reply);
