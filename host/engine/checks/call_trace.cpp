#include "engine/checks/call_trace.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "legacy_records.h"
#include "module_exports.h"
#include "records.h"
#include "shared_library.h"

namespace {

int traceFd = -1;

// One write of the descriptor's: the bridge's trace goes to its standard
// output through the C runtime's descriptor layer.
long writeSome(int fd, const char* text, std::size_t size) {
#ifdef _WIN32
    return _write(fd, text, static_cast<unsigned>(size));
#else
    return static_cast<long>(write(fd, text, size));
#endif
}
uint64_t serial = 0;

// One JSON line, formatted into a fixed buffer and written at once.
void line(const char* format, ...) {
    char text[640];
    int n = std::snprintf(text, sizeof text, "{\"n\":%" PRIu64 ",", ++serial);
    va_list args;
    va_start(args, format);
    n += std::vsnprintf(text + n, sizeof text - static_cast<std::size_t>(n) - 2, format, args);
    va_end(args);
    if (n > static_cast<int>(sizeof text) - 2) n = static_cast<int>(sizeof text) - 2;
    text[n++] = '}';
    text[n++] = '\n';
    for (int done = 0; done < n;) {
        const long w = writeSome(traceFd, text + done, static_cast<std::size_t>(n - done));
        if (w <= 0) return;
        done += static_cast<int>(w);
    }
}

// A call into the dispatcher, logged as it starts (its requests follow it);
// its result comes in a line of its own, {"returned": n, "result": r}.
uint64_t dispatcherLine(uintptr_t block, int32_t opcode, int32_t index, int32_t value, void* pointer, float real) {
    line("\"call\":\"dispatcher\",\"block\":\"0x%" PRIxPTR
         "\",\"opcode\":%d,\"index\":%d,\"value\":%d,"
         "\"pointer\":\"0x%" PRIxPTR "\",\"real\":%.9g",
         block, opcode, index, value, reinterpret_cast<uintptr_t>(pointer), static_cast<double>(real));
    return serial;
}

template <typename To, typename From>
To cast(From from) {
    static_assert(sizeof(To) == sizeof(From), "pointer sizes");
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

uintptr_t address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

constexpr int kSlots = 32;  // instances alive at once; process entries in use

// The block the host is given in place of the plug-in's own, whose entries
// trace each call and pass it on to `real`.
template <typename Block, typename Callback>
struct Shadow {
    Block block;  // what the host sees; MUST stay the first member
    Block* real = nullptr;
    Callback hostCallback = nullptr;
    bool alive = false;
};

template <typename Block, typename Callback>
Shadow<Block, Callback>* shadowOfReal(Shadow<Block, Callback> (&shadows)[kSlots], const Block* real) {
    for (Shadow<Block, Callback>& s : shadows)
        if (s.alive && s.real == real) return &s;
    return nullptr;
}

// Takes a free shadow for a block the plug-in just made and answers the block
// the host is to see: the shadow's, or the plug-in's own when all are taken.
template <typename Block, typename Callback, typename Sync>
Block* shadowForNew(Shadow<Block, Callback> (&shadows)[kSlots], Block* real, Callback callback, Sync sync) {
    if (real == nullptr) return nullptr;
    for (Shadow<Block, Callback>& s : shadows) {
        if (s.alive) continue;
        s = Shadow<Block, Callback>{};
        s.real = real;
        s.hostCallback = callback;
        s.alive = true;
        sync(s);
        return &s.block;
    }
    return real;
}

// ---- newer generation ----

using ModuleShadow = Shadow<HostBlock, HostCallback>;

ModuleShadow moduleShadows[kSlots];
GetModulePropertiesEntry realGetModuleProperties = nullptr;
MakeModuleEntry realMakeModule = nullptr;
HostCallback pendingCallback = nullptr;  // the callback of the makeModule call under way
ProcessEntry moduleProcesses[kSlots] = {};

template <int I>
void moduleProcess(void* object, int32_t start, int32_t count);

template <int... I>
constexpr ProcessEntry moduleProcessAt(int slot, std::integer_sequence<int, I...>) {
    constexpr ProcessEntry entries[] = {&moduleProcess<I>...};
    return entries[slot];
}

void syncModule(ModuleShadow& s);

// The tracing entry standing for the plug-in's process function `real`.
ProcessEntry moduleProcessFor(ProcessEntry real) {
    if (real == nullptr) return nullptr;
    for (int i = 0; i < kSlots; ++i) {
        if (moduleProcesses[i] == real) return moduleProcessAt(i, std::make_integer_sequence<int, kSlots>{});
        if (moduleProcesses[i] == nullptr) {
            moduleProcesses[i] = real;
            return moduleProcessAt(i, std::make_integer_sequence<int, kSlots>{});
        }
    }
    return real;  // more process functions than slots: untraced
}

int32_t moduleDispatcher(HostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer, float real) {
    auto* s = reinterpret_cast<ModuleShadow*>(block);
    const uint64_t call = dispatcherLine(address(block), opcode, index, value, pointer, real);
    const int32_t result = s->real->dispatcher(s->real, opcode, index, value, pointer, real);
    line("\"returned\":%" PRIu64 ",\"result\":%d", call, result);
    if (opcode == OpClose)
        s->alive = false;  // the real block is gone
    else
        syncModule(*s);
    return result;
}

void moduleEvent(void* object, ModuleEvent* event) {
    auto* s = static_cast<ModuleShadow*>(object);
    line("\"call\":\"event\",\"block\":\"0x%" PRIxPTR
         "\",\"time\":%u,\"type\":%d,\"value\":%d,\"extra\":%d,"
         "\"target\":\"0x%" PRIxPTR "\"",
         address(object), event->time, event->type, event->value, event->extra, static_cast<uintptr_t>(event->target));
    s->real->event(s->real->object, event);
    syncModule(*s);
}

template <int I>
void moduleProcess(void* object, int32_t start, int32_t count) {
    auto* s = static_cast<ModuleShadow*>(object);
    line("\"call\":\"process\",\"block\":\"0x%" PRIxPTR "\",\"start\":%d,\"count\":%d", address(object), start, count);
    moduleProcesses[I](s->real->object, start, count);
    syncModule(*s);
}

// Every word of the real block, with the entries replaced by the tracer's.
void syncModule(ModuleShadow& s) {
    if (!s.alive) return;
    const HostBlock& r = *s.real;
    s.block.magic = r.magic;
    s.block.flags = r.flags;
    s.block.hostData = r.hostData;
    s.block.object = &s;  // process and event find the shadow through it
    s.block.reserved0 = r.reserved0;
    s.block.dispatcher = r.dispatcher != nullptr ? &moduleDispatcher : nullptr;
    s.block.process = moduleProcessFor(r.process);
    s.block.event = r.event != nullptr ? &moduleEvent : nullptr;
    std::memcpy(s.block.reserved, r.reserved, sizeof r.reserved);
}

intptr_t moduleRequest(HostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer, int32_t fourth) {
    ModuleShadow* s = shadowOfReal(moduleShadows, block);
    HostCallback callback = s != nullptr ? s->hostCallback : pendingCallback;
    if (s != nullptr) syncModule(*s);  // the host may look at the block now
    HostBlock* seen = s != nullptr ? &s->block : block;
    const intptr_t result = callback != nullptr ? callback(seen, opcode, index, value, pointer, fourth) : 0;
    line("\"call\":\"request\",\"block\":\"0x%" PRIxPTR
         "\",\"opcode\":%d,\"index\":%d,\"value\":%d,"
         "\"pointer\":\"0x%" PRIxPTR "\",\"fourth\":%d,\"result\":%" PRIdPTR,
         address(seen), opcode, index, value, address(pointer), fourth, result);
    return result;
}

int32_t tracedGetModuleProperties(int32_t index, ModuleProperties* record) {
    const int32_t result = realGetModuleProperties(index, record);
    line("\"call\":\"getModuleProperties\",\"index\":%d,\"record\":\"0x%" PRIxPTR "\",\"result\":%d", index,
         address(record), result);
    return result;
}

HostBlock* tracedMakeModule(int32_t index, int32_t kind, HostCallback callback, intptr_t hostData) {
    pendingCallback = callback;
    HostBlock* real = realMakeModule(index, kind, callback != nullptr ? &moduleRequest : nullptr, hostData);
    pendingCallback = nullptr;
    HostBlock* const seen = shadowForNew(moduleShadows, real, callback, syncModule);
    line("\"call\":\"makeModule\",\"index\":%d,\"kind\":%d,\"hostData\":%" PRIdPTR ",\"result\":\"0x%" PRIxPTR "\"",
         index, kind, hostData, address(seen));
    return seen;
}

// ---- older generation ----

using LegacyShadow = Shadow<LegacyHostBlock, LegacyHostCallback>;

LegacyShadow legacyShadows[kSlots];
LegacyMainEntry realMain = nullptr;
LegacyHostCallback pendingLegacyCallback = nullptr;
LegacyProcessEntry legacyProcesses[kSlots] = {};

void syncLegacy(LegacyShadow& s);

template <int I>
void legacyProcess(LegacyHostBlock* block, int32_t start, int32_t count) {
    auto* s = reinterpret_cast<LegacyShadow*>(block);
    line("\"call\":\"process\",\"block\":\"0x%" PRIxPTR "\",\"start\":%d,\"count\":%d", address(block), start, count);
    legacyProcesses[I](s->real, start, count);
    syncLegacy(*s);
}

template <int... I>
constexpr LegacyProcessEntry legacyProcessAt(int slot, std::integer_sequence<int, I...>) {
    constexpr LegacyProcessEntry entries[] = {&legacyProcess<I>...};
    return entries[slot];
}

LegacyProcessEntry legacyProcessFor(LegacyProcessEntry real) {
    if (real == nullptr) return nullptr;
    for (int i = 0; i < kSlots; ++i) {
        if (legacyProcesses[i] == real) return legacyProcessAt(i, std::make_integer_sequence<int, kSlots>{});
        if (legacyProcesses[i] == nullptr) {
            legacyProcesses[i] = real;
            return legacyProcessAt(i, std::make_integer_sequence<int, kSlots>{});
        }
    }
    return real;
}

int32_t legacyDispatcher(LegacyHostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer,
                         float real) {
    auto* s = reinterpret_cast<LegacyShadow*>(block);
    const uint64_t call = dispatcherLine(address(block), opcode, index, value, pointer, real);
    const int32_t result = s->real->dispatcher(s->real, opcode, index, value, pointer, real);
    line("\"returned\":%" PRIu64 ",\"result\":%d", call, result);
    if (opcode == legacy::OpClose)
        s->alive = false;
    else
        syncLegacy(*s);
    return result;
}

void syncLegacy(LegacyShadow& s) {
    if (!s.alive) return;
    const LegacyHostBlock& r = *s.real;
    s.block = r;
    s.block.dispatcher = r.dispatcher != nullptr ? &legacyDispatcher : nullptr;
    s.block.processEntry = legacyProcessFor(r.processEntry);
}

intptr_t legacyRequest(LegacyHostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer,
                       int32_t fourth) {
    LegacyShadow* s = shadowOfReal(legacyShadows, block);
    LegacyHostCallback callback = s != nullptr ? s->hostCallback : pendingLegacyCallback;
    if (s != nullptr) syncLegacy(*s);
    LegacyHostBlock* seen = s != nullptr ? &s->block : block;
    const intptr_t result = callback != nullptr ? callback(seen, opcode, index, value, pointer, fourth) : 0;
    line("\"call\":\"request\",\"block\":\"0x%" PRIxPTR
         "\",\"opcode\":%d,\"index\":%d,\"value\":%d,"
         "\"pointer\":\"0x%" PRIxPTR "\",\"fourth\":%d,\"result\":%" PRIdPTR,
         address(seen), opcode, index, value, address(pointer), fourth, result);
    return result;
}

LegacyHostBlock* tracedMain(LegacyHostCallback callback) {
    pendingLegacyCallback = callback;
    LegacyHostBlock* real = realMain(callback != nullptr ? &legacyRequest : nullptr);
    pendingLegacyCallback = nullptr;
    LegacyHostBlock* const seen = shadowForNew(legacyShadows, real, callback, syncLegacy);
    line("\"call\":\"main\",\"result\":\"0x%" PRIxPTR "\"", address(seen));
    return seen;
}

void* filterSymbol(const char* name, void* found) {
    if (std::strcmp(name, "makeModule") == 0) {
        realMakeModule = cast<MakeModuleEntry>(found);
        return cast<void*>(&tracedMakeModule);
    }
    if (std::strcmp(name, "getModuleProperties") == 0) {
        realGetModuleProperties = cast<GetModulePropertiesEntry>(found);
        return cast<void*>(&tracedGetModuleProperties);
    }
    if (std::strcmp(name, "main") == 0) {
        realMain = cast<LegacyMainEntry>(found);
        return cast<void*>(&tracedMain);
    }
    return found;
}

}  // namespace

void startCallTrace(int fd) {
    traceFd = fd;
    SharedLibrary::setSymbolFilter(&filterSymbol);
}
