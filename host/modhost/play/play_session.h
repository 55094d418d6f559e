// A run of `modhost play`, in its three steps: set-up (the library, its
// instances, the JACK client, its ports and the engine), the control loop
// (lines from standard input, the status line, until the seconds are
// played, a stop signal or the server goes), and the report (summary or
// JSON). The control thread's side; the audio thread's is PlayEngine.
#pragma once

#include "modhost/play/play_options.h"

// Returns the exit code; throws CommandError for what stops the run.
int playLive(const PlayOptions& options);
