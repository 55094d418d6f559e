// What one read of std::chrono::steady_clock costs on this machine, for the
// commands that time a plug-in with it (bench, play) to say how much of a
// figure is the clock's own.
#pragma once

// ns per read: the median of a few batches of back-to-back reads.
double steadyClockReadNanoseconds();
