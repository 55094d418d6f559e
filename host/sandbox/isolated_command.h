// A subcommand's work with the plug-in, run in a child process
// (child_process.h) and handed back as a reply: what the command prints and
// the exit status it ends with.
//
// The parent keeps every outcome in the usual form: an error the work
// throws (CommandError, LoadError) becomes the same exit status and message
// as when it runs in-process; a crash, a call running past the time limit,
// or a plug-in that ends the process itself becomes exit status 4 naming
// the signal (or the limit) and the call into the plug-in underway.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

struct CommandReply {
    int code = 0;         // the exit status
    std::string message;  // for standard error, without "modhost: "; "" on success
    std::string cause;    // load failures: LibraryRefused::cause(), else ""
    std::string hint;     // load failures: what to do instead, "" if nothing
    std::string out;      // for standard output
    nlohmann::json data;  // anything else the command wants back
};

// `work` runs in the child; `callTimeout` (seconds, 0: none) bounds each
// call into the plug-in the work marks with TrackedScope, and, when
// `wholeWork` is set, the whole of the work too (for work that is nothing
// but calls into the plug-in, such as reading its description).
CommandReply runIsolatedCommand(const std::function<CommandReply()>& work, double callTimeout, bool wholeWork = false);

// `work`'s reply, run here: the errors it throws become the reply's exit
// status and message as in runIsolatedCommand (for work that isolates
// itself, such as a Windows plug-in's in its bridge process).
CommandReply guardedReply(const std::function<CommandReply()>& work);

// The reply for a child (or a bridge process) that did not report: exit
// status 4 naming the crash, the time limit (`callTimeout`, --timeout) or
// the exit, and the call into the plug-in underway; 70 when it never
// started.
struct ChildEnd;
CommandReply endFailure(const ChildEnd& end, double callTimeout);

// Prints a failed reply's message (and hint) to standard error as
// "modhost: MESSAGE" and returns its code.
int printFailure(const CommandReply& reply);
