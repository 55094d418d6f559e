// ModuleFuzzing: the newer generation in the fuzz harness (fuzz_harness.h),
// as the oscillator (wavebank) meets it.
//
// Opened with getModuleProperties and makeModule(index, kind, callback,
// hostData) with any index and kind (only module 0 of kModuleKind exists);
// events of any type, value, extra and target go to the event entry at once
// (pin indexes inside and far outside the pins, beyond 32 bits on x86_64,
// before and after open; an EventCall target is only ever null or a real
// entry, since any other value would have the plug-in jump to it); the host
// writes list selections into the bound variables; GetPinBuffer is answered
// with one of the host's buffers or null.
//
// Rules of this generation: the process entry may only ask for sleep, and an
// empty block (count 0) may, though it reads and writes no sample (its start
// may be the buffers' end, against the fence); the event entry may read the
// clock, set a pin status or change the process function, allocates nothing
// and leaves the host's event alone; the block's fixed fields stay (its
// process entry may change). The oscillator's own: it writes the first
// sample of its Pitch input back (the clamp) and renders finite samples well
// inside kSampleBound.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz_harness.h"
#include "generation_traits.h"
#include "module_exports.h"
#include "module_host.h"
#include "records.h"

struct ModuleFuzzing {
    using Host = FixedModuleHost;
    using Interface = ModuleGeneration;
    using Entry = ModuleExports;
    using Harness = FuzzHarness<ModuleFuzzing>;
    struct State {
        unsigned eventCalls = 0;  // calls of eventCallTarget
    };

    static constexpr int kBuffers = 8;
    static constexpr int kKnownPins = 12;
    static constexpr intptr_t kPinCount = 7;
    // Each open clears and builds the oscillator's tables, which under the
    // coverage instrumentation costs more than all else an input does; a
    // second and a third open show all there is to see.
    static constexpr int kMaxOpens = 3;
    static constexpr int32_t kHighestOpcode = 14;
    static constexpr int32_t kFavouredOpcodes[2] = {OpGetPinProperties, OpOpen};
    static constexpr int32_t kDirectionOutput = DirectionOutput;
    static constexpr bool kEmptyBlockIsBlock = true;
    static constexpr bool kWritesBackFirstInputSample = true;
    static constexpr float kSampleBound = 16.0f;  // far above any waveform's peak, unison summed
    static constexpr const char* kCreateCall = "makeModule";
    static constexpr const char* kProcessCall = "process";

    static Entry resolve(const SharedLibrary& library) { return resolveModuleExports(library); }

    static bool open(Harness& h, const FixedAnswers& answers, FuzzInput& in) {
        const bool regular = in.choice(8) != 0;
        const int32_t index = regular ? 0 : in.anyInt32();
        const int32_t kind = regular ? kModuleKind : in.anyInt32();
        const Callback callback = in.choice(8) == 0 ? Callback::Null : Callback::Recording;
        const intptr_t hostData = in.anyIntptr();
        try {
            // A null block is an answer here (for a module that does not
            // exist), judged below, not an error.
            h.host.emplace(
                Harness::library(), Harness::entry(), answers,
                ModuleHostOptions{
                    .index = index, .kind = kind, .hostData = hostData, .callback = callback, .acceptNull = true});
        } catch (const LoadError& error) {
            finding("makeModule(%d, %d): %s", index, kind, error.what());
        }
        const HostBlock* block = h.block();
        if (index != 0 || kind != kModuleKind) {
            if (block != nullptr) finding("makeModule(%d, %d) made an instance", index, kind);
            return false;
        }
        if (block == nullptr) finding("makeModule(0, 1) answered null");
        if (block->magic != kHostBlockMagic || block->flags != 1 || block->hostData != hostData ||
            block->object == nullptr || block->dispatcher == nullptr || block->process == nullptr ||
            block->event == nullptr)
            finding("makeModule's block is not filled in");
        return true;
    }

    // The rule a request breaks in this phase, or null.
    static const char* broken(FuzzPhase phase, int32_t opcode) {
        switch (phase) {
        case FuzzPhase::Process: return opcode == RequestSleep ? nullptr : "only ask for sleep";
        case FuzzPhase::Event:
            return opcode == GetSampleClock || opcode == SetPinStatus || opcode == ProcessFunctionChanged
                       ? nullptr
                       : "only read the clock, set a pin status or change the process function";
        default: return nullptr;
        }
    }

    static intptr_t answer(Harness& h, int32_t opcode, int32_t index) {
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

    // The instance's clock, around which event times are drawn.
    static uint32_t now(const Harness& h) { return static_cast<uint32_t>(h.clock); }

    static bool blockIntact(const HostBlock& b, const HostBlock& c) {
        return b.magic == kHostBlockMagic && b.flags == 1 && b.hostData == c.hostData && b.object == c.object &&
               b.reserved0 == 0 && b.dispatcher == c.dispatcher && b.event == c.event && b.process != nullptr &&
               b.reserved[0] == 0 && b.reserved[1] == 0 && b.reserved[2] == 0 && b.reserved[3] == 0;
    }

    // The host chooses in every list before open.
    static void setUpPin(Harness& h, int pin, FuzzInput& in) { h.pins[pin].select(DtEnum, in.anyInt16()); }
    static void prepare(Harness& h, FuzzInput& in) {
        if (in.flag()) h.dispatch(OpSetSampleRate, 0, 0, nullptr, in.anySampleRate());
        h.setBlockSizeMaybe(in);
    }

    static void fillRecord(Harness&, int32_t, HostRecord&, FuzzInput&) {}

    static void checkAnswer(int32_t opcode, int32_t index, int32_t result, bool withRecord, HostRecord& record) {
        const bool known = opcode == OpOpen || opcode == OpSetSampleRate || opcode == OpSetBlockSize ||
                           opcode == OpGetPinProperties || opcode == OpResume || opcode == OpNotify;
        if (!known && result != 0) finding("opcode %d answered %d", opcode, result);
        if (opcode == OpGetPinProperties && result != 0 && result != 1)
            finding("OpGetPinProperties answered %d", result);
        if (opcode == OpGetPinProperties && result == 1 && withRecord) {
            // The module writes only its own fields: never `spare`, never past the record.
            if (!record.unchanged(offsetof(PinProperties, spare), sizeof(PinProperties)))
                finding("OpGetPinProperties(%d) wrote the record's spare word", index);
            if (!record.unchanged(sizeof(PinProperties)))
                finding("OpGetPinProperties(%d) wrote past the record", index);
        } else if (!record.unchanged(0)) {
            finding("opcode %d (index %d) answering %d wrote into the host's record", opcode, index, result);
        }
    }

    // Calls the process entry the block holds now.
    static void render(Host& host, int32_t start, int32_t count) { host.process(start, count); }
    static void rendered(Harness&, int32_t) {}
    static bool sampleAllowed(float v) { return std::isfinite(v) && std::fabs(v) <= kSampleBound; }

    // ---- Steps of this generation's own ----

    static void properties(Harness&, FuzzInput& in) {
        const int32_t index = in.flag() ? in.inRange<int32_t>(-1, 2) : in.anyInt32();
        HostRecord record;
        const bool withRecord = in.choice(4) != 0;
        record.remember();
        auto* const pointer = withRecord ? static_cast<ModuleProperties*>(record.pointer()) : nullptr;
        const int32_t result = Harness::entry().getModuleProperties(index, pointer);
        if (!withRecord) {
            if (result != 0) finding("getModuleProperties(%d, null) answered %d", index, result);
            return;
        }
        const ModuleProperties& p = record.as<ModuleProperties>();
        if (p.interfaceVersion != kInterfaceVersion)
            finding("getModuleProperties(%d) left the interface version", index);
        if (!record.unchanged(offsetof(ModuleProperties, unnamed1), offsetof(ModuleProperties, interfaceVersion)))
            finding("getModuleProperties(%d) wrote the host's unnamed words", index);
        if (!record.unchanged(sizeof(ModuleProperties)))
            finding("getModuleProperties(%d) wrote past the record", index);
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

    static void setEnum(Harness& h, FuzzInput& in) {
        const int pin = in.inRange<int>(0, kKnownPins - 1);
        h.pins[pin].select(DtEnum, in.anyInt16());
    }

    // The one valid EventCall target: the plug-in must call it with its object.
    static void eventCallTarget(void* object) {
        Harness& h = *Harness::current;
        if (h.block() == nullptr || object != h.block()->object)
            finding("EventCall target called with %p, not the module object", object);
        ++h.own.eventCalls;
    }

    static void event(Harness& h, FuzzInput& in) {
        ModuleEvent e{};
        switch (in.choice(6)) {
        case 0:
        case 1:
        case 2: e.type = EventPinStatus; break;
        case 3: e.type = EventData; break;
        case 4: e.type = EventCall; break;
        default: e.type = in.flag() ? in.inRange<int32_t>(-1, 23) : in.anyInt32(); break;
        }
        e.time = in.anyTime(now(h));
        e.value = in.flag() ? in.inRange<int32_t>(0, 2) : in.anyInt32();
        e.extra = in.anyInt16();
        if (e.type == EventCall) {
            e.target = in.flag() ? reinterpret_cast<intptr_t>(&eventCallTarget) : 0;
        } else {
            e.target = in.flag() ? in.inRange<intptr_t>(-1, 10) : in.anyIntptr();
        }
        const ModuleEvent sent = e;
        const bool nullEvent = in.choice(16) == 0;
        const unsigned callsBefore = h.own.eventCalls;

        h.phase = FuzzPhase::Event;
        ledger::arm();
        h.host->deliverEvent(nullEvent ? nullptr : &e);
        const ledger::Counts counts = ledger::disarm();
        h.phase = FuzzPhase::Idle;
        h.stray.check("the event entry");

        if (counts.allocations != 0 || counts.releases != 0)
            finding("event of type %d: %lu allocations, %lu releases", sent.type, counts.allocations, counts.releases);
        if (std::memcmp(&e, &sent, sizeof e) != 0) finding("the event entry wrote into the host's event");
        const bool calls = !nullEvent && sent.type == EventCall && sent.target != 0;
        if (h.own.eventCalls != callsBefore + (calls ? 1u : 0u))
            finding("EventCall target called %u times", h.own.eventCalls - callsBefore);
        h.checkBlock();
    }

    // Each entry is one choice of the input; one listed twice comes twice as
    // often. The order is the seeds' meaning (fuzz/README.md).
    static std::span<const FuzzStep<ModuleFuzzing>> steps() {
        static constexpr FuzzStep<ModuleFuzzing> kSteps[] = {
            &Harness::anyOpcode,
            &Harness::open,
            &Harness::describe,
            &Harness::sampleRateAnyWords,
            &Harness::blockSize,
            &Harness::bindAny,
            &setEnum,
            &Harness::fillAny,
            &event,
            &event,
            &Harness::processOnce,
            &Harness::processOnce,
            &Harness::processRepeated,
            &Harness::hostAnswers,
            &properties,
            &Harness::close,
        };
        return kSteps;
    }
};
