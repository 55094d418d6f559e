// Which generation of the host interface a loaded library speaks.
//
// Newer generation: the two exports getModuleProperties and makeModule.
// Older generation: the one export "main". A library with both sets is taken
// as the newer generation, since its two exports are the more specific sign.
#pragma once

#include "shared_library.h"

enum class PluginKind {
    Module,        // newer generation: drive it with ModuleHost
    LegacyModule,  // older generation: drive it with LegacyModuleHost
};

// Throws LoadError "<file>: not a plug-in: exports neither
// getModuleProperties/makeModule nor main".
PluginKind detectPluginKind(const SharedLibrary& library);

// "module" or "legacy module", for messages.
const char* pluginKindName(PluginKind kind);
