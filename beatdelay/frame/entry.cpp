// The library's one export, `main`: creates an instance and hands the host
// the address of its block.
//
// Rationale for the two names: the interface requires the exported symbol to
// be called "main", but C++ reserves that name for the program's entry. The
// function therefore has a name of its own, and the symbol "main" is made by
// the toolchain: an assembler label on ELF, an alias in beatdelay.def on
// Windows (main=beatdelayMain). Both builds export nothing else.
#include "legacy_module_base.h"

#if defined(_WIN32)
#define BEATDELAY_EXPORT
#define BEATDELAY_SYMBOL_MAIN
#else
#define BEATDELAY_EXPORT __attribute__((visibility("default")))
#define BEATDELAY_SYMBOL_MAIN __asm__("main")
#endif

extern "C" BEATDELAY_EXPORT LegacyHostBlock* beatdelayMain(LegacyHostCallback callback) noexcept BEATDELAY_SYMBOL_MAIN;

// Returns null when the instance cannot be allocated. Every call creates an
// independent instance; the library keeps no list of them.
extern "C" LegacyHostBlock* beatdelayMain(LegacyHostCallback callback) noexcept {
    LegacyModuleBase* module = createLegacyModule(callback);
    return module != nullptr ? module->getHostBlock() : nullptr;
}
