// wavebank_fuzz: drives the real wavebank plug-in file through its binary
// interface the way a careless or hostile host could, turning the fuzzer's
// bytes into a sequence of host calls.
//
// Every call is one a host can make: dispatcher opcodes with any index,
// value, float and a null or valid record; events of any type, value, extra
// and target (pin indexes inside and far outside the pins, before and after
// open; an EventCall target only ever null or a real entry, since any other
// value would have the plug-in jump to it); process calls with any start and
// count that stay inside the host's buffers; host answers for the pin count,
// the sample clock and pin buffers; close at any point, then a new instance.
//
// Besides the sanitizers (every finding aborts) the harness checks what the
// interface promises at each call: the plug-in writes sample buffers only in
// the stretch it was asked to render (the Pitch input only at its first
// sample, the clamp), records only in their own fields, allocates and frees
// nothing while rendering or taking an event, calls the host during
// rendering only to ask for sleep and not at all for a call with a negative
// start or count (no block), keeps its block intact, and renders finite,
// bounded samples whatever its inputs. An empty block (count 0) may ask for
// sleep, but reads and writes no sample: its start may be the buffers' end,
// against the fence.
//
// The instance is driven by the host library's FixedModuleHost (creation,
// dispatch, events, process): its fixed callback policy counts requests
// without allocating, routes each to the instance of the block it names
// (a request naming no live instance counts as stray, a finding here) and
// hands every request to the harness's rule, which judges it by phase and
// answers from the fuzzed host state.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "allocation_ledger.h"
#include "finding.h"
#include "fuzz_input.h"
#include "host_record.h"
#include "known_pin.h"
#include "load_error.h"
#include "module_exports.h"
#include "module_host.h"
#include "records.h"
#include "shared_library.h"
#include "stray_watch.h"
#include "watched_buffer.h"

#ifndef WAVEBANK_PATH
#error "WAVEBANK_PATH: the plug-in file to load"
#endif

namespace {

constexpr std::size_t kBufferSize = 96;
constexpr std::size_t kGuard = 16;
constexpr int kBuffers = 8;
constexpr int kKnownPins = 12;    // descriptions the harness asks for and keeps
constexpr int kMaxInstances = 4;  // instances one after the other per input
// Opens per instance. Each open clears and builds the oscillator's tables,
// which under the coverage instrumentation costs more than all else an
// input does; a second and a third open show all there is to see.
constexpr int kMaxOpens = 3;
constexpr float kSampleBound = 16.0f;  // far above any waveform's peak, unison summed

enum class Phase { Idle, Create, Dispatch, Close, Event, Process };

struct Harness {
    // Every buffer stands against inaccessible pages at one end, so that a
    // read (not only a write) past that end faults at once.
    explicit Harness(GuardedBuffer::Fence fence) {
        buffers.reserve(kBuffers);
        for (int i = 0; i < kBuffers; ++i) buffers.emplace_back(kBufferSize, kGuard, fence);
    }

    std::optional<FixedModuleHost> host;
    StrayWatch stray;
    HostBlock created{};  // the block right after makeModule: its fixed fields must stay
    Phase phase = Phase::Idle;
    int opens = 0;
    KnownPin pins[kKnownPins];
    std::vector<WatchedBuffer> buffers;
    bool handedOut[kBuffers] = {};  // answered to GetPinBuffer: the plug-in may render into it

    // Host answers.
    intptr_t pinCount = 7;
    intptr_t clock = 0;
    bool nullPinBuffers = false;

    unsigned eventCalls = 0;       // calls of eventCallTarget
    unsigned processRequests = 0;  // requests sent from the process entry

    // The live instance's block; null before the first and after OpClose.
    HostBlock* block() const { return host && host->alive() ? host->block() : nullptr; }
};

Harness* current = nullptr;

// WAVEBANK_FUZZ_PLUGIN names another plug-in file with the same pins to
// fuzz instead (fuzz/planted holds one with a planted fault).
const char* pluginPath() {
    const char* other = std::getenv("WAVEBANK_FUZZ_PLUGIN");
    return other != nullptr && *other != '\0' ? other : WAVEBANK_PATH;
}

struct Plugin {
    SharedLibrary library;
    ModuleExports exports;
};

const Plugin& loaded() {
    static const Plugin plugin = [] {
        SharedLibrary library = SharedLibrary::open(pluginPath());
        const ModuleExports exports = resolveModuleExports(library);
        return Plugin{std::move(library), exports};
    }();
    return plugin;
}

const ModuleExports& plugin() { return loaded().exports; }

const char* phaseName(Phase phase) {
    switch (phase) {
    case Phase::Idle: return "between calls";
    case Phase::Create: return "makeModule";
    case Phase::Dispatch: return "the dispatcher";
    case Phase::Close: return "OpClose";
    case Phase::Event: return "the event entry";
    case Phase::Process: return "the process entry";
    }
    return "?";
}

// The fixed host's request rule. Allocates nothing: it runs inside the
// audio path.
intptr_t hostRule(void* context, const void* block, int32_t opcode, int32_t index, intptr_t) noexcept {
    Harness& h = *static_cast<Harness*>(context);
    if (h.phase == Phase::Create || h.phase == Phase::Close || h.phase == Phase::Idle)
        finding("request %d during %s, which sends none", opcode, phaseName(h.phase));
    if (block != h.block())
        finding("request %d names block %p; the instance's is %p", opcode, block, static_cast<void*>(h.block()));
    if (h.phase == Phase::Process && opcode != RequestSleep)
        finding("request %d from the process entry, which may only ask for sleep", opcode);
    if (h.phase == Phase::Process) ++h.processRequests;
    if (h.phase == Phase::Event && opcode != GetSampleClock && opcode != SetPinStatus &&
        opcode != ProcessFunctionChanged)
        finding("request %d from the event entry", opcode);
    switch (opcode) {
    case GetSampleClock: return h.clock;
    case GetPinCount: return h.pinCount;
    case GetPinBuffer: {
        if (h.nullPinBuffers) return 0;
        const int k = static_cast<int>(static_cast<uint32_t>(index) % kBuffers);
        h.handedOut[k] = true;
        return reinterpret_cast<intptr_t>(h.buffers[static_cast<std::size_t>(k)].data());
    }
    default: return 0;
    }
}

// The one valid EventCall target: the plug-in must call it with its object.
void eventCallTarget(void* object) {
    Harness& h = *current;
    if (h.block() == nullptr || object != h.block()->object)
        finding("EventCall target called with %p, not the module object", object);
    ++h.eventCalls;
}

void checkBlock(const Harness& h) {
    const HostBlock& b = *h.block();
    const HostBlock& c = h.created;
    if (b.magic != kHostBlockMagic || b.flags != 1 || b.hostData != c.hostData || b.object != c.object ||
        b.reserved0 != 0 || b.dispatcher != c.dispatcher || b.event != c.event || b.process == nullptr ||
        b.reserved[0] != 0 || b.reserved[1] != 0 || b.reserved[2] != 0 || b.reserved[3] != 0)
        finding("the HostBlock changed where it never may");
}

// ---- Instance life ----

bool create(Harness& h, FuzzInput& in) {
    const bool regular = in.choice(8) != 0;
    const int32_t index = regular ? 0 : in.anyInt32();
    const int32_t kind = regular ? kModuleKind : in.anyInt32();
    const Callback callback = in.choice(8) == 0 ? Callback::Null : Callback::Recording;
    const intptr_t hostData = in.anyIntptr();

    FixedAnswers answers;
    answers.rule = FixedRequestRule{&hostRule, &h};
    h.host.reset();
    h.phase = Phase::Create;
    try {
        // A null block is an answer here (for a module that does not
        // exist), judged below, not an error.
        h.host.emplace(
            loaded().library, plugin(), answers,
            ModuleHostOptions{
                .index = index, .kind = kind, .hostData = hostData, .callback = callback, .acceptNull = true});
    } catch (const LoadError& error) {
        finding("makeModule(%d, %d): %s", index, kind, error.what());
    }
    h.phase = Phase::Idle;
    h.stray.check("makeModule");
    HostBlock* block = h.block();
    const bool served = index == 0 && kind == kModuleKind;
    if (!served) {
        if (block != nullptr) finding("makeModule(%d, %d) made an instance", index, kind);
        return false;
    }
    if (block == nullptr) finding("makeModule(0, 1) answered null");
    if (block->magic != kHostBlockMagic || block->flags != 1 || block->hostData != hostData ||
        block->object == nullptr || block->dispatcher == nullptr || block->process == nullptr ||
        block->event == nullptr)
        finding("makeModule's block is not filled in");
    h.created = *block;
    h.opens = 0;
    for (KnownPin& pin : h.pins) pin = KnownPin{};
    for (bool& handed : h.handedOut) handed = false;
    return true;
}

int32_t dispatch(Harness& h, int32_t opcode, int32_t index, int32_t value, void* pointer, float real) {
    if (opcode == OpOpen && ++h.opens > kMaxOpens) return 0;
    h.phase = opcode == OpClose ? Phase::Close : Phase::Dispatch;
    const int32_t result = h.host->dispatch(opcode, index, value, pointer, real);
    h.phase = Phase::Idle;
    h.stray.check("the dispatcher");
    if (opcode == OpClose) {
        if (result != 1) finding("OpClose answered %d", result);
        return result;
    }
    checkBlock(h);
    return result;
}

// Asks for the pins as a host does, on records cleared to zero, and keeps
// what the plug-in answered.
void describe(Harness& h) {
    HostRecord record;
    for (int i = 0; i < kKnownPins; ++i) {
        PinProperties& pin = record.clear<PinProperties>();
        if (dispatch(h, OpGetPinProperties, i, 0, record.pointer(), 0.0f) == 0) {
            for (int rest = i; rest < kKnownPins; ++rest) h.pins[rest] = KnownPin{};
            break;
        }
        h.pins[i].learn(pin);
    }
}

// The host writes the buffer address into a stream pin's bound variable.
void bindStream(Harness& h, int pin, int buffer) {
    h.pins[pin].bind(DtFloatStream, h.buffers[static_cast<std::size_t>(buffer)].data(), buffer);
}

// The host writes a 16-bit selection into a list pin's bound variable.
void setEnum(Harness& h, int pin, int16_t selection) {
    KnownPin& known = h.pins[pin];
    if (!known.described || known.variable == nullptr || known.datatype != DtEnum) return;
    std::memcpy(known.variable, &selection, sizeof selection);
}

// What a plain host does first: describe, bind every stream pin to a buffer
// of its own, choose the lists, open.
void setUpAsHost(Harness& h, FuzzInput& in) {
    describe(h);
    for (int i = 0; i < kKnownPins; ++i) {
        bindStream(h, i, i % kBuffers);
        h.buffers[static_cast<std::size_t>(i % kBuffers)].fill(in);
        setEnum(h, i, in.anyInt16());
    }
    if (in.flag()) dispatch(h, OpSetSampleRate, 0, 0, nullptr, in.anySampleRate());
    if (in.flag()) dispatch(h, OpSetBlockSize, 0, in.flag() ? 64 : in.anyInt32(), nullptr, 0.0f);
    dispatch(h, OpOpen, 0, 0, nullptr, 0.0f);
}

// ---- Calls ----

void anyOpcode(Harness& h, FuzzInput& in) {
    int32_t opcode;
    switch (in.choice(3)) {
    case 0: opcode = in.inRange<int32_t>(-1, 14); break;
    case 1: opcode = in.anyInt32(); break;
    default: opcode = in.flag() ? OpGetPinProperties : OpOpen; break;
    }
    const int32_t index = in.anyInt32();
    const int32_t value = in.anyInt32();
    const float real = in.anyFloat();
    HostRecord record;
    const bool withRecord = in.flag();
    record.remember();
    const int32_t result = dispatch(h, opcode, index, value, withRecord ? record.pointer() : nullptr, real);
    if (opcode == OpClose) return;
    const bool known = opcode == OpOpen || opcode == OpSetSampleRate || opcode == OpSetBlockSize ||
                       opcode == OpGetPinProperties || opcode == OpResume || opcode == OpNotify;
    if (!known && result != 0) finding("opcode %d answered %d", opcode, result);
    if (opcode == OpGetPinProperties && result != 0 && result != 1) finding("OpGetPinProperties answered %d", result);
    if (opcode == OpGetPinProperties && result == 1 && withRecord) {
        // The module writes only its own fields: never `spare`, never past the record.
        if (!record.unchanged(offsetof(PinProperties, spare), sizeof(PinProperties)))
            finding("OpGetPinProperties(%d) wrote the record's spare word", index);
        if (!record.unchanged(sizeof(PinProperties))) finding("OpGetPinProperties(%d) wrote past the record", index);
    } else if (!record.unchanged(0)) {
        finding("opcode %d (index %d) answering %d wrote into the host's record", opcode, index, result);
    }
}

void properties(Harness&, FuzzInput& in) {
    const int32_t index = in.flag() ? in.inRange<int32_t>(-1, 2) : in.anyInt32();
    HostRecord record;
    const bool withRecord = in.choice(4) != 0;
    record.remember();
    auto* const pointer = withRecord ? static_cast<ModuleProperties*>(record.pointer()) : nullptr;
    const int32_t result = plugin().getModuleProperties(index, pointer);
    if (!withRecord) {
        if (result != 0) finding("getModuleProperties(%d, null) answered %d", index, result);
        return;
    }
    const ModuleProperties& p = record.as<ModuleProperties>();
    if (p.interfaceVersion != kInterfaceVersion) finding("getModuleProperties(%d) left the interface version", index);
    if (!record.unchanged(offsetof(ModuleProperties, unnamed1), offsetof(ModuleProperties, interfaceVersion)))
        finding("getModuleProperties(%d) wrote the host's unnamed words", index);
    if (!record.unchanged(sizeof(ModuleProperties))) finding("getModuleProperties(%d) wrote past the record", index);
    if (index != 0) {
        if (result != 0 || !record.unchanged(0, offsetof(ModuleProperties, unnamed1)))
            finding("getModuleProperties(%d) described a module", index);
        return;
    }
    if (result != 1 || p.name == nullptr || p.identifier == nullptr || p.about == nullptr)
        finding("getModuleProperties(0) did not describe the module");
    // Reads the texts to their end: an unterminated text is a sanitizer finding.
    if (std::strlen(p.name) + std::strlen(p.identifier) + std::strlen(p.about) == 0)
        finding("getModuleProperties(0) gave empty texts");
}

void event(Harness& h, FuzzInput& in) {
    ModuleEvent e{};
    switch (in.choice(6)) {
    case 0:
    case 1:
    case 2: e.type = EventPinStatus; break;
    case 3: e.type = EventData; break;
    case 4: e.type = EventCall; break;
    default: e.type = in.flag() ? in.inRange<int32_t>(-1, 23) : in.anyInt32(); break;
    }
    e.time = in.anyTime(static_cast<uint32_t>(h.clock));
    e.value = in.flag() ? in.inRange<int32_t>(0, 2) : in.anyInt32();
    e.extra = in.anyInt16();
    if (e.type == EventCall) {
        e.target = in.flag() ? reinterpret_cast<intptr_t>(&eventCallTarget) : 0;
    } else {
        e.target = in.flag() ? in.inRange<intptr_t>(-1, 10) : in.anyIntptr();
    }
    const ModuleEvent sent = e;
    const bool nullEvent = in.choice(16) == 0;
    const unsigned callsBefore = h.eventCalls;

    h.phase = Phase::Event;
    ledger::arm();
    h.host->deliverEvent(nullEvent ? nullptr : &e);
    const ledger::Counts counts = ledger::disarm();
    h.phase = Phase::Idle;
    h.stray.check("the event entry");

    if (counts.allocations != 0 || counts.releases != 0)
        finding("event of type %d: %lu allocations, %lu releases", sent.type, counts.allocations, counts.releases);
    if (std::memcmp(&e, &sent, sizeof e) != 0) finding("the event entry wrote into the host's event");
    const bool calls = !nullEvent && sent.type == EventCall && sent.target != 0;
    if (h.eventCalls != callsBefore + (calls ? 1u : 0u))
        finding("EventCall target called %u times", h.eventCalls - callsBefore);
    checkBlock(h);
}

void renderOnce(Harness& h, int32_t start, int32_t count) {
    for (int b = 0; b < kBuffers; ++b) {
        WatchedBuffer& buffer = h.buffers[static_cast<std::size_t>(b)];
        buffer.snapshot();
        if (h.handedOut[b]) buffer.permit(start, static_cast<std::ptrdiff_t>(start) + count);
    }
    for (const KnownPin& pin : h.pins) {
        if (pin.buffer < 0) continue;
        WatchedBuffer& buffer = h.buffers[static_cast<std::size_t>(pin.buffer)];
        if (pin.direction == DirectionOutput) buffer.permit(start, static_cast<std::ptrdiff_t>(start) + count);
        // The Pitch clamp writes the first sample of the stretch back, in
        // place; an empty block has none.
        else if (count > 0)
            buffer.permit(start, static_cast<std::ptrdiff_t>(start) + 1);
    }

    h.processRequests = 0;
    h.phase = Phase::Process;
    ledger::arm();
    h.host->process(start, count);
    const ledger::Counts counts = ledger::disarm();
    h.phase = Phase::Idle;
    h.stray.check("the process entry");

    if (counts.allocations != 0 || counts.releases != 0)
        finding("process(%d, %d): %lu allocations, %lu releases", start, count, counts.allocations, counts.releases);
    if ((start < 0 || count < 0) && h.processRequests != 0)
        finding("process(%d, %d), which is no block, sent %u requests", start, count, h.processRequests);
    for (int b = 0; b < kBuffers; ++b) h.buffers[static_cast<std::size_t>(b)].check("process", start, count);
    for (const KnownPin& pin : h.pins) {
        if (pin.buffer < 0 || pin.direction != DirectionOutput) continue;
        const WatchedBuffer& buffer = h.buffers[static_cast<std::size_t>(pin.buffer)];
        for (std::size_t i = 0; i < kBufferSize; ++i) {
            if (!buffer.changedAt(i)) continue;
            const float v = buffer[i];
            if (!std::isfinite(v) || std::fabs(v) > kSampleBound)
                finding("process(%d, %d) rendered %g at sample %zu", start, count, static_cast<double>(v), i);
        }
    }
    checkBlock(h);
}

// Also before open and before the host has bound every stream pin: the
// oscillator renders nothing while a buffer address is missing.
void process(Harness& h, FuzzInput& in, int repeats) {
    const FuzzInput::Stretch stretch = in.anyStretch(static_cast<int32_t>(kBufferSize));
    for (int i = 0; i < repeats; ++i) renderOnce(h, stretch.start, stretch.count);
}

void hostAnswers(Harness& h, FuzzInput& in) {
    switch (in.choice(4)) {
    case 0: h.pinCount = in.flag() ? in.inRange<intptr_t>(0, 300) : in.anyIntptr(); break;
    case 1: h.clock = static_cast<intptr_t>(in.anyTime(static_cast<uint32_t>(h.clock))); break;
#if UINTPTR_MAX > 0xFFFFFFFFu
    // A clock answer with garbage above the 32 bits the interface carries.
    case 2:
        h.clock =
            static_cast<intptr_t>((uint64_t{in.inRange<uint32_t>(1, 255)} << 32) | static_cast<uint32_t>(h.clock));
        break;
#endif
    default: h.nullPinBuffers = !h.nullPinBuffers; break;
    }
}

void step(Harness& h, FuzzInput& in) {
    switch (in.choice(16)) {
    case 0: anyOpcode(h, in); break;
    case 1: dispatch(h, OpOpen, 0, 0, nullptr, 0.0f); break;
    case 2: describe(h); break;
    case 3: dispatch(h, OpSetSampleRate, in.anyInt32(), in.anyInt32(), nullptr, in.anySampleRate()); break;
    case 4: dispatch(h, OpSetBlockSize, 0, in.anyInt32(), nullptr, in.anyFloat()); break;
    case 5: bindStream(h, in.inRange<int>(0, kKnownPins - 1), in.inRange<int>(0, kBuffers - 1)); break;
    case 6: setEnum(h, in.inRange<int>(0, kKnownPins - 1), in.anyInt16()); break;
    case 7: h.buffers[in.inRange<std::size_t>(0, kBuffers - 1)].fill(in); break;
    case 8:
    case 9: event(h, in); break;
    case 10:
    case 11: process(h, in, 1); break;
    case 12: process(h, in, in.inRange<int>(2, 40)); break;
    case 13: hostAnswers(h, in); break;
    case 14: properties(h, in); break;
    default: dispatch(h, OpClose, 0, 0, nullptr, 0.0f); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plugin();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    // The fence side from the input's length, which leaves every byte's
    // meaning as it was: both ends are covered, input by input.
    Harness h(size % 2 == 0 ? GuardedBuffer::Fence::End : GuardedBuffer::Fence::Start);
    current = &h;
    for (int instances = 0; instances < kMaxInstances && !in.empty();) {
        if (h.block() == nullptr) {
            if (in.flag()) properties(h, in);
            ++instances;
            if (create(h, in) && in.choice(4) != 0) setUpAsHost(h, in);
            continue;
        }
        step(h, in);
    }
    // Close at the end as a host does; events still pending go with it.
    if (h.block() != nullptr) dispatch(h, OpClose, 0, 0, nullptr, 0.0f);
    current = nullptr;
    return 0;
}
