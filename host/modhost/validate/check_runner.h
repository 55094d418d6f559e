// Runs each validation check in a process of its own, with a time limit,
// so that a plug-in that crashes or hangs costs one check its result
// ("crashed", or "failed" for a hang) and never the validator: a forked
// child for a Linux plug-in, a bridge process under Wine for a Windows one
// (the job "check" through sandbox/job_site.h), each with the same checks
// and the same reply.
#pragma once

#include <cstdint>
#include <string>

#include "engine/checks/check_definition.h"

struct JobSite;

// `timeLimit` (seconds, when positive) replaces the check's own limit.
// With `traceFd` (not -1) every call between host and plug-in in the check
// is written there as a JSON line (call_trace.h). `timedOut`, if given,
// learns whether the check was stopped at its time limit.
CheckOutcome runIsolated(const CheckDefinition& check, const JobSite& where, PluginKind kind, uint64_t runSeed,
                         double timeLimit = 0.0, int traceFd = -1, bool* timedOut = nullptr);
