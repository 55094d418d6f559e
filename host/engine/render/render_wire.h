// What modhost and the process a plug-in runs in (a forked child, the
// bridge program for a DLL) hand each other for a render (job "render"):
// the RenderRequest as the job's arguments, and back the samples in frames
// plus the RenderResult.
//
// Arguments (JSON): renderRequestAsJson() of everything but the stream
// inputs fed from a signal or a source; those each come as a file of raw
// 32-bit floats (native byte order, `frames` samples, the same word size
// on both sides of the pipe), named by the path the job's process opens it
// by (a Windows path in the bridge) under "streams" ({pin: path}). A file
// keeps the memory of both sides bounded for a render of any length, and
// the job reads it front to back exactly as the renderer asks a source for
// its samples.
//
// Reply (the job's reply pipe, the bridge's standard output), a run of
// frames:
//   'S' u32 count, then count floats of each output channel in turn
//       (channel after channel, in channel order): one block;
//   'E' u32 length, then `length` bytes of JSON: the end, either
//       {"result": renderResultAsJson()} or
//       {"error": {"code": exit status, "message": "..."}}.
// Floats travel as their bit patterns (in JSON too), so that every value,
// NaN and infinities included, comes back exactly as it was.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "engine/render/renderer.h"

inline constexpr char kRenderFrameSamples = 'S';
inline constexpr char kRenderFrameEnd = 'E';
// The tag and the u32 that follows it.
inline constexpr std::size_t kRenderFrameHead = 5;

// Everything of `request` but `signals` and `sources`.
nlohmann::json renderRequestAsJson(const RenderRequest& request);
// Throws nlohmann::json::exception on malformed arguments.
RenderRequest renderRequestFromJson(const nlohmann::json& json);

// Everything of `result` but `channels` (the samples travel as frames).
nlohmann::json renderResultAsJson(const RenderResult& result);
RenderResult renderResultFromJson(const nlohmann::json& json);
