// The renders of validate --against: the same fixed scenarios through one
// build of a plug-in, written as a stream that its reader parses, so that
// a crash leaves the scenario it happened in. The job "against-render"
// renders them in a forked child for a Linux plug-in, in the bridge for a
// Windows DLL; the stream is the same.
//
// The stream: "P <scenario> | <pins>\n" before each scenario runs, then
// "R\n" and every render as CBOR ({"pins": [...], "scenarios": [{"name",
// "pins", "outputs": [{"name", "bits"}]}]}).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Samples in every scenario.
inline constexpr int64_t kAgainstFrames = 4096;

// Loads the plug-in at `path` and renders every scenario; `write` takes the
// stream piece by piece.
void renderAgainstScenarios(const std::string& path, const std::function<void(const std::string&)>& write);
