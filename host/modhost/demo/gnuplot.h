// Drawing a plot with gnuplot (Debian gnuplot-nox, pngcairo terminal).
#pragma once

#include <string>

// Writes `script` to `scriptPath` (kept beside the picture, so that it can
// be rerun by hand) and runs gnuplot on it; gnuplot's messages go to
// `scriptPath` + ".log". Throws CommandError(ToolFailed) when gnuplot is
// missing or fails, CommandError(OutputFailed) when the script cannot be
// written.
void runGnuplot(const std::string& scriptPath, const std::string& script);

// A text quoted for a gnuplot script (single quotes, doubled inside).
std::string gnuplotQuoted(const std::string& text);
