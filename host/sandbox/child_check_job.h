// "check" in a forked child: one validation check on a Linux plug-in, with
// the arguments and the reply of the bridge's own job of that name
// (host/bridge/check_job.h), so that the validator runs a check the same
// way wherever it runs. The job is each side's own because a fault in a
// fence page is told from a crash in each system's own way: a signal
// handler here, a vectored exception handler in the bridge.
#pragma once

#include "engine/jobs/job.h"

void childCheckJob(const JobRequest& request, JobReply& reply);
