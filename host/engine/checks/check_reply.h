// The reply of the process a check runs in: its outcome as one JSON object,
// {"status", "expected", "seen", "detail", "more"}. modhost's forked child
// and the Windows bridge send the same reply, so a check reads the same for
// a Linux and a Windows build of a plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/checks/check_definition.h"
#include "guarded_buffer.h"

// Runs `check` in this process with `seed` (checkSeed's) and answers its
// reply. Never throws: an exception of the check fails it, and a plug-in
// that cannot be instantiated skips every check that needs an instance.
std::string runCheckForReply(const CheckDefinition& check, const std::string& path, PluginKind kind, uint64_t seed);

// The reply for `outcome` (its status, expected, seen, detail, more).
std::string checkReply(const CheckOutcome& outcome);

// The outcome in a reply (status, expected, seen, detail, more), or none
// when the text is no reply.
std::optional<CheckOutcome> outcomeFromReply(const std::string& reply);

// The reply for a read or write into a fence page of a stream buffer: the
// plug-in reaching outside the buffers it was given, reported as a crash
// of the check with the sample, the buffer and `call` (CheckRig::lastCall).
// Written into `out` (at most `size` bytes, terminated) without allocating,
// for a fault handler; answers the length.
std::size_t fenceFaultReply(const GuardedBuffer::FenceHit& hit, bool write, const char* call, char* out,
                            std::size_t size);
