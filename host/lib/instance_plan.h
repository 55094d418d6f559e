// InstancePlan: what creating an instance of a plug-in needs, worked out
// once beforehand: the library, its generation and the entries that make an
// instance. Creating an instance from a plan (instance.h) then runs nothing
// of the host's that allocates, so that a check can create one while the
// allocation ledger counts and blame every allocation on the plug-in.
#pragma once

#include "legacy_records.h"
#include "module_exports.h"
#include "plugin_kind.h"
#include "shared_library.h"

struct InstancePlan {
    const SharedLibrary* library = nullptr;  // MUST outlive every instance made from the plan
    PluginKind kind = PluginKind::Module;
    ModuleExports exports{};         // newer generation
    LegacyMainEntry main = nullptr;  // older generation

    // Tells the generation and resolves its entries. Runs no plug-in code.
    // Throws LoadError naming the file for a library that is no plug-in or
    // lacks an export of its generation.
    static InstancePlan of(const SharedLibrary& library) {
        InstancePlan plan;
        plan.library = &library;
        plan.kind = detectPluginKind(library);
        if (plan.kind == PluginKind::Module)
            plan.exports = resolveModuleExports(library);
        else
            plan.main = resolveLegacyMain(library);
        return plan;
    }
};
