// "check": one validation check, {"check": name, "kind": "module" or
// "legacy", "seed": the check's own seed, "timeLimit": seconds (0: none),
// "trace": whether to write the call trace first}; replies as a check's
// child process does (engine/checks/check_reply.h).
//
// The bridge's own: a fault in a fence page is told from a crash by a
// vectored exception handler and the allocation ledger watches the DLL's
// imports, where the forked child of a Linux plug-in uses a signal handler
// and the ledger's own symbols (sandbox/child_check_job.cpp).
#pragma once

#include "engine/jobs/job.h"

void checkJob(const JobRequest& request, JobReply& reply);
