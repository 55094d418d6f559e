// modhost render of a Windows plug-in: the renderer runs in a bridge
// process (job "render", render_wire.h) on the DLL, and its samples come
// back block by block into `sink`, the same sink (WAV stream and sample
// audit) a Linux plug-in's render writes into, so that both give the same
// file for the same samples.
#pragma once

#include <cstddef>

#include "sandbox/wine_bridge.h"
#include "modhost/output/sample_sink.h"
#include "engine/render/renderer.h"

// Renders `request` (its `signals` and `sources` included) with
// `channels` output channels. `callTimeout`: seconds one call into the
// plug-in may take (0: no limit). The result holds no samples. Throws
// CommandError: PluginFailed for a crash, a hung call or a plug-in that
// ends the bridge (naming the call underway), whatever the renderer throws
// in the bridge, OutputFailed when `sink` cannot write.
RenderResult renderInBridge(const BridgeSetup& bridge, const RenderRequest& request, std::size_t channels,
                            double callTimeout, const RenderProgress& progress, SampleSink& sink);
