// modhost render LIB -o FILE.wav: renders a plug-in of either generation to
// a 32-bit float WAV file, one channel per output stream pin.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

void addRenderCommand(CLI::App& app, std::function<int()>& run);
