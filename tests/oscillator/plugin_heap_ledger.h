// The plug-in heap ledger: the heap blocks that code inside one loaded
// plug-in file allocated through operator new, and not yet released.
//
// The test program replaces every form of operator new and delete and
// exports them, so that a plug-in loaded later binds to these instead of the
// C++ runtime's own. An allocation counts when the code that called operator
// new lies in the plug-in file named at arm(): what the host library or the
// test allocate meanwhile does not. Linux only; one thread.
#pragma once

#include <cstddef>
#include <string>

namespace heap_ledger {

// Starts recording allocations called from the shared object whose path
// ends in `pluginFile`.
void arm(const std::string& pluginFile);
void disarm();

// Bytes in, and number of, blocks the plug-in allocated since arm() and has
// not released.
std::size_t liveBytes();
std::size_t liveBlocks();

}  // namespace heap_ledger
