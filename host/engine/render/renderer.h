// The renderer: drives one instance through a whole timeline and collects
// every output stream pin as a channel.
//
// Sequence, the way a host runs a patch: sample rate and block size, the
// input values written (newer generation: into the bound variables), open,
// then one status event per input pin at the start (older generation: a
// time-stamped event at time 0), then block after block. A stream input is
// written into its buffer sample by sample, so a ramp or a timed change of
// a stream lands at its exact sample in both generations.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/describe/pin_value.h"
#include "engine/instance/plugin_instance.h"
#include "engine/render/input_findings.h"
#include "engine/render/stream_source.h"
#include "engine/render/sample_sink.h"

struct RenderRequest {
    float sampleRate = 44100.0f;
    int32_t blockSize = 256;
    int64_t frames = 0;
    // The value of every input pin at the start; pins not named here start
    // from their default (defaultPinValue).
    std::vector<std::pair<int32_t, PinValue>> initial;
    // Timed changes, by sample time; equal times keep their order.
    struct Change {
        int64_t time = 0;
        int32_t pin = 0;
        PinValue value;
    };
    std::vector<Change> changes;
    // Stream inputs fed from a recorded signal (at least `frames` samples),
    // such as another instance's output; they run (StatusRun) throughout.
    std::map<int32_t, std::vector<float>> signals;
    // Stream inputs that fill themselves block by block (a channel of an
    // audio file); they run (StatusRun) throughout, like `signals`.
    std::map<int32_t, std::shared_ptr<StreamSource>> sources;
    // Newer generation: a block that holds a change is split at its time, so
    // that the change lands on its own sample as it does in the older
    // generation. Without it the change lands at the start of the block.
    bool exact = false;
    // Stream inputs with a documented range: values fed outside it are
    // counted (RenderResult::outOfRange).
    std::map<int32_t, DocumentedRange> documentedRanges;
};

struct RenderResult {
    std::vector<int32_t> channelPins;          // output pin of each channel
    std::vector<std::string> channelNames;     // its name
    std::vector<std::vector<float>> channels;  // empty when a sink took the samples
    std::size_t sleepRequests = 0;             // RequestSleep seen (modhost renders on regardless)
    std::vector<InputRewrite> inputRewrites;   // by pin, those changed at least once
    std::vector<OutOfRange> outOfRange;        // by pin, those fed outside their range
};

using RenderProgress = std::function<void(int64_t done, int64_t total)>;

// Throws CommandError(PluginFailed) when the plug-in has no output stream
// pin or a stream pin cannot take a buffer.
// With a `sink`, each block goes there as it is rendered and
// RenderResult::channels stays empty (memory bounded whatever the length).
RenderResult renderTimeline(PluginInstance& instance, const RenderRequest& request, const RenderProgress& progress = {},
                            SampleSink* sink = nullptr);
