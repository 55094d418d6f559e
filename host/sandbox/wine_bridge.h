// Runs work on a Windows plug-in (a DLL, either word size) in a bridge
// process under Wine: modhost-bridge32.exe or modhost-bridge64.exe (built
// from host/bridge with the same toolchains as the Windows plug-ins) loads
// the DLL with LoadLibrary and plays the host's part of every call inside
// its own process, with the same host library and the same checks as a
// Linux plug-in gets in modhost's own child process.
//
// A piece of work is a job, named, with its arguments as JSON. Everything
// the job writes to its standard output comes back as the child's reply,
// exactly as from a forked child (child_process.h): one process per job, so
// a plug-in that crashes, hangs or ends the bridge costs that job's result
// and never modhost. The outcome is told the same way too:
// - Reported: the bridge ran the job to its end (exit status 0);
// - Signalled: the plug-in raised a Windows exception that nobody handled;
//   ChildEnd::signal holds the nearest POSIX signal (an access violation is
//   SIGSEGV) and ChildEnd::exception the bridge's own words for it;
// - CallTimedOut: one call into the plug-in ran past `perCall` (the bridge
//   watches its own calls and ends itself);
// - TimedOut: the whole job ran past `total` (modhost killed it);
// - Exited: the bridge ended otherwise (the plug-in called exit, a job
//   threw: status kWorkThrew with the message last in the reply).
// ChildEnd::call names the call into the plug-in underway at a crash or a
// call time-out.
//
// Every bridge runs in a Wine prefix of its architecture under the user's
// cache folder ($XDG_CACHE_HOME or ~/.cache, then modhost/wine-win32 or
// wine-win64), made on first use under a lock so that parallel modhost runs
// make it once, with a word on standard error while it is made (it takes
// about 10 s and 600 MB or 1.3 GB; `modhost bridge --clean` removes the
// prefixes); Wine's own messages are off (WINEDEBUG=-all).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sandbox/child_process.h"
#include "sandbox/library_file_check.h"

// Where a bridge comes from, found before any process starts.
struct BridgeSetup {
    std::string dll;      // the plug-in, as the user named it
    std::string dllPath;  // its absolute Windows path ("Z:\...")
    LibraryFormat format = LibraryFormat::WindowsX86_64;
    std::string wine;     // the wine launcher
    std::string program;  // modhost-bridge32.exe / modhost-bridge64.exe
    std::string prefix;   // the Wine prefix folder
};

// Finds Wine and the bridge program for a DLL of `format`, and makes the
// prefix when it is not there yet. Throws LibraryRefused ("no-wine": Wine
// or its 32-bit part is not installed; "no-bridge": the bridge program was
// not found; "wine-prefix": the prefix cannot be made), each with what to
// do about it.
//
// The bridge program is the first found of bridgeFolders().
BridgeSetup prepareBridge(const std::string& dll, LibraryFormat format);

// Where the bridge program for a DLL of `format` is looked for, in this
// order: $MODHOST_BRIDGE_DIR when set; the modhost program's own folder;
// ../libexec/pinworks from there (where an installation puts it); and the
// Windows preset's build folder of the source tree (build/win32/bin or
// build/win64/bin) only when this modhost runs from the build tree it was
// built in. Rationale: a modhost copied elsewhere, maybe of another build,
// would otherwise run that tree's bridges without a word.
std::vector<std::string> bridgeFolders(LibraryFormat format);

// The bridge program in the first of bridgeFolders() that holds it, or "".
std::string findBridgeProgram(LibraryFormat format);

// The Wine prefix for DLLs of `format`, made or not:
// $XDG_CACHE_HOME/modhost/wine-win32 (or -win64), else under ~/.cache.
std::string winePrefixFolder(LibraryFormat format);

// Waits until the Wine server of that prefix has ended: it outlives the
// prefix's last program by a few seconds and writes into the prefix as it
// ends, so that a prefix removed under it comes back in part.
void waitForWineServer(LibraryFormat format);

// Runs `job` with `arguments` in a new bridge process. `limits.perCall`
// goes to the bridge (it times its own calls); `limits.total` is kept here.
// With `output`, the reply goes there as it arrives instead of into
// ChildEnd::reply.
ChildEnd runInBridge(const BridgeSetup& bridge, const std::string& job, const nlohmann::json& arguments,
                     const ChildLimits& limits, const ChildOutput& output = {});

// "Z:\home\me\wavebank.dll" for "/home/me/wavebank.dll": the path of a
// Linux file as a Windows program under Wine opens it (Wine's Z: drive is
// the root folder). Relative paths are made absolute first.
std::string windowsPathOf(const std::string& path);
