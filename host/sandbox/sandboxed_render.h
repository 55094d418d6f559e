// modhost render: the renderer runs where the plug-in's code runs (the job
// "render", render_wire.h: a forked child for a Linux library, the bridge
// for a DLL), and its samples come back block by block into `sink`, here,
// so that every plug-in's samples go through the same WAV stream and the
// same sample audit.
#pragma once

#include <cstddef>

#include "engine/render/renderer.h"
#include "engine/render/sample_sink.h"
#include "sandbox/job_site.h"

// Renders `request` (its `signals` and `sources` included) with
// `channels` output channels. `callTimeout`: seconds one call into the
// plug-in may take (0: no limit). The result holds no samples. Throws
// CommandError: PluginFailed for a crash, a hung call or a plug-in that
// ends its process (naming the call underway), whatever the renderer
// throws there, OutputFailed when `sink` cannot write.
RenderResult renderIn(const JobSite& where, const RenderRequest& request, std::size_t channels, double callTimeout,
                      const RenderProgress& progress, SampleSink& sink);
