// beatdelay_fuzz: drives the real beatdelay plug-in file through its binary
// interface the way a careless or hostile host could, turning the fuzzer's
// bytes into a sequence of host calls.
//
// Every call is one a host can make: dispatcher opcodes with any index,
// value, float and a null or valid record; time-stamped events (OpAddEvent)
// of any type, status, value and pin number (inside and far outside the
// pins, before and after open), at times before, inside and after the
// coming blocks and around the wrap of the 32-bit sample clock; process
// calls with any start and count that stay inside the host's buffers; host
// answers for the pin count and the sample clock; close at any point, with
// events still pending, then a new instance.
//
// Besides the sanitizers (every finding aborts, leaks included) the harness
// checks what the interface promises at each call: the plug-in writes only
// the output buffer and only in the stretch it was asked to render, writes
// records only in their own fields and never the host's event record,
// allocates and frees nothing while rendering (an applied event's node goes
// back to the instance's spare nodes), calls the host during rendering only
// for pin status, forwarded values and sleep and not at all for a call with
// a negative start or a count of 0 or less (no block in this generation),
// keeps its block intact, and never renders a NaN.
//
// The instance is driven by the host library's FixedLegacyModuleHost
// (creation, dispatch, process): its fixed callback policy counts requests
// without allocating, routes each to the instance of the block it names (a
// request naming no live instance counts as stray, a finding here) and
// hands every request to the harness's rule, which judges it by phase and
// answers from the fuzzed host state.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "allocation_ledger.h"
#include "finding.h"
#include "fuzz_input.h"
#include "host_record.h"
#include "known_pin.h"
#include "legacy_module_host.h"
#include "legacy_records.h"
#include "load_error.h"
#include "module_exports.h"
#include "shared_library.h"
#include "stray_watch.h"
#include "watched_buffer.h"

#ifndef BEATDELAY_PATH
#error "BEATDELAY_PATH: the plug-in file to load"
#endif

namespace {

constexpr std::size_t kBufferSize = 96;
constexpr std::size_t kGuard = 16;
constexpr int kBuffers = 6;
constexpr int kKnownPins = 8;     // descriptions the harness asks for and keeps
constexpr int kMaxInstances = 4;  // instances one after the other per input

enum class Phase { Idle, Create, Dispatch, Close, Process };

struct Harness {
    // Every buffer stands against inaccessible pages at one end, so that a
    // read (not only a write) past that end faults at once.
    explicit Harness(GuardedBuffer::Fence fence) {
        buffers.reserve(kBuffers);
        for (int i = 0; i < kBuffers; ++i) buffers.emplace_back(kBufferSize, kGuard, fence);
    }

    std::optional<FixedLegacyModuleHost> host;
    StrayWatch stray;
    LegacyHostBlock created{};  // the block right after main: it must stay as it is
    Phase phase = Phase::Idle;
    KnownPin pins[kKnownPins];
    std::vector<WatchedBuffer> buffers;

    // Host answers.
    intptr_t pinCount = 4;
    intptr_t clock = 0;
    // Where the instance's own clock should be: the last answer it read
    // plus what it rendered since; event times are drawn around it.
    uint32_t position = 0;
    unsigned processRequests = 0;  // requests sent from processEntry

    // The live instance's block; null before the first and after OpClose.
    LegacyHostBlock* block() const { return host && host->alive() ? host->block() : nullptr; }
};

const SharedLibrary& library() {
    static const SharedLibrary loaded = SharedLibrary::open(BEATDELAY_PATH);
    return loaded;
}

LegacyMainEntry plugin() {
    static const LegacyMainEntry entry = resolveLegacyMain(library());
    return entry;
}

const char* phaseName(Phase phase) {
    switch (phase) {
    case Phase::Idle: return "between calls";
    case Phase::Create: return "main";
    case Phase::Dispatch: return "the dispatcher";
    case Phase::Close: return "OpClose";
    case Phase::Process: return "processEntry";
    }
    return "?";
}

// The fixed host's request rule. Allocates nothing: it runs inside the
// audio path.
intptr_t hostRule(void* context, const void* block, int32_t opcode, int32_t, intptr_t) noexcept {
    Harness& h = *static_cast<Harness*>(context);
    if (h.phase == Phase::Create || h.phase == Phase::Close || h.phase == Phase::Idle)
        finding("request %d during %s, which sends none", opcode, phaseName(h.phase));
    if (block != h.block())
        finding("request %d names block %p; the instance's is %p", opcode, block, static_cast<void*>(h.block()));
    if (h.phase == Phase::Process && opcode != legacy::SetPinStatus && opcode != legacy::ForwardPinValue &&
        opcode != legacy::RequestSleep)
        finding("request %d from processEntry", opcode);
    if (h.phase == Phase::Process) ++h.processRequests;
    switch (opcode) {
    case legacy::GetSampleClock: h.position = static_cast<uint32_t>(h.clock); return h.clock;
    case legacy::GetPinCount: return h.pinCount;
    default: return 0;
    }
}

void checkBlock(const Harness& h) {
    if (std::memcmp(h.block(), &h.created, sizeof h.created) != 0) finding("the LegacyHostBlock changed");
}

// ---- Instance life ----

bool create(Harness& h, FuzzInput& in) {
    const Callback callback = in.choice(8) == 0 ? Callback::Null : Callback::Recording;
    FixedAnswers answers;
    answers.rule = FixedRequestRule{&hostRule, &h};
    h.host.reset();
    h.phase = Phase::Create;
    try {
        h.host.emplace(library(), plugin(), answers, callback);
    } catch (const LoadError& error) {
        finding("main: %s", error.what());
    }
    h.phase = Phase::Idle;
    h.stray.check("main");
    LegacyHostBlock* block = h.block();
    if (block == nullptr) finding("main answered null");
    LegacyHostBlock expected{};
    expected.magic = kLegacyHostBlockMagic;
    expected.dispatcher = block->dispatcher;
    expected.object = block->object;
    expected.word3 = 1;
    expected.processEntry = block->processEntry;
    if (std::memcmp(block, &expected, sizeof expected) != 0 || block->dispatcher == nullptr ||
        block->object == nullptr || block->processEntry == nullptr)
        finding("main's block is not as the interface lays it out");
    h.created = *block;
    h.position = 0;
    for (KnownPin& pin : h.pins) pin = KnownPin{};
    return true;
}

int32_t dispatch(Harness& h, int32_t opcode, int32_t index, int32_t value, void* pointer, float real) {
    h.phase = opcode == legacy::OpClose ? Phase::Close : Phase::Dispatch;
    const int32_t result = h.host->dispatch(opcode, index, value, pointer, real);
    h.phase = Phase::Idle;
    h.stray.check("the dispatcher");
    if (opcode == legacy::OpClose) {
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
        LegacyPinProperties& pin = record.clear<LegacyPinProperties>();
        if (dispatch(h, legacy::OpGetPinProperties, i, 0, record.pointer(), 0.0f) == 0) {
            for (int rest = i; rest < kKnownPins; ++rest) h.pins[rest] = KnownPin{};
            break;
        }
        h.pins[i].learn(pin);
    }
}

// The host writes the buffer address into a stream pin's bound variable;
// the only value a host of this generation writes itself.
void bindStream(Harness& h, int pin, int buffer) {
    h.pins[pin].bind(legacy::DtFloatStream, h.buffers[static_cast<std::size_t>(buffer)].data(), buffer);
}

// ---- Calls ----

void addEvent(Harness& h, FuzzInput& in) {
    LegacyEventRecord event{};
    event.time = in.anyTime(h.position);
    switch (in.choice(5)) {
    case 0:
    case 1:
    case 2: event.type = legacy::EventPinStatus; break;
    case 3: event.type = legacy::EventData; break;
    default: event.type = in.flag() ? in.inRange<int32_t>(-1, 4) : in.anyInt32(); break;
    }
    event.param1 = in.flag() ? in.inRange<int32_t>(0, 2) : in.anyInt32();
    event.param2 = in.flag() ? in.inRange<int32_t>(0, 7) : in.anyInt32();
    event.target = in.flag() ? in.inRange<uint32_t>(0, 6) : static_cast<uint32_t>(in.anyIntptr());
    HostRecord record;
    record.assign(event);
    record.remember();
    const int32_t result = dispatch(h, legacy::OpAddEvent, in.anyInt32(), in.anyInt32(), record.pointer(), 0.0f);
    if (result != 0) finding("OpAddEvent answered %d", result);
    if (!record.unchanged(0)) finding("OpAddEvent wrote into the host's event record");
}

void anyOpcode(Harness& h, FuzzInput& in) {
    int32_t opcode;
    switch (in.choice(3)) {
    case 0: opcode = in.inRange<int32_t>(-1, 12); break;
    case 1: opcode = in.anyInt32(); break;
    default: opcode = in.flag() ? legacy::OpDescribeModule : legacy::OpNoPendingEvents; break;
    }
    const int32_t index = in.anyInt32();
    const int32_t value = in.anyInt32();
    const float real = in.anyFloat();
    HostRecord record;
    const bool withRecord = in.flag();
    // OpAddEvent copies whatever the record holds: any bytes are an event.
    if (withRecord && opcode == legacy::OpAddEvent && in.flag()) {
        LegacyEventRecord event{in.anyTime(h.position), in.anyInt32(), in.anyInt32(), in.anyInt32(),
                                static_cast<uint32_t>(in.anyInt32())};
        record.assign(event);
    }
    record.remember();
    const int32_t result = dispatch(h, opcode, index, value, withRecord ? record.pointer() : nullptr, real);
    if (opcode == legacy::OpClose) return;

    std::size_t writable = 0;  // bytes of the record the opcode may write when it answers 1
    switch (opcode) {
    case legacy::OpGetPinProperties: writable = sizeof(LegacyPinProperties); break;
    case legacy::OpDescribeModule: writable = sizeof(LegacyModuleProperties); break;
    case legacy::OpQueryA:
    case legacy::OpQueryB:
    case legacy::OpNoPendingEvents: break;
    case legacy::OpOpen:
    case legacy::OpSetSampleRate:
    case legacy::OpSetBlockSize:
    case legacy::OpAddEvent:
    case legacy::OpResume:
        if (result != 0) finding("opcode %d answered %d", opcode, result);
        break;
    default:
        if (result != 0) finding("unknown opcode %d answered %d", opcode, result);
        break;
    }
    if (result != 0 && result != 1) finding("opcode %d answered %d", opcode, result);
    if (!record.unchanged(result == 1 ? writable : 0))
        finding("opcode %d (index %d) answering %d wrote into the host's record", opcode, index, result);
    if (opcode == legacy::OpDescribeModule && result == 1) {
        const auto& p = record.as<LegacyModuleProperties>();
        // Reads the texts to their end: an unterminated text is a sanitizer finding.
        if (p.name == nullptr || p.identifier == nullptr || p.about == nullptr ||
            std::strlen(p.name) + std::strlen(p.identifier) + std::strlen(p.about) == 0)
            finding("OpDescribeModule gave no texts");
    }
}

void renderOnce(Harness& h, int32_t start, int32_t count) {
    for (WatchedBuffer& buffer : h.buffers) buffer.snapshot();
    for (const KnownPin& pin : h.pins)
        if (pin.buffer >= 0 && pin.direction == legacy::DirectionOutput)
            h.buffers[static_cast<std::size_t>(pin.buffer)].permit(start, static_cast<std::ptrdiff_t>(start) + count);

    h.processRequests = 0;
    h.phase = Phase::Process;
    ledger::arm();
    h.host->processBlock(start, count);
    const ledger::Counts counts = ledger::disarm();
    h.phase = Phase::Idle;
    h.stray.check("processEntry");
    if (count > 0) h.position += static_cast<uint32_t>(count);

    // Applied events give their nodes back to the instance, not the heap.
    if (counts.allocations != 0 || counts.releases != 0)
        finding("processEntry(%d, %d): %lu allocations, %lu releases", start, count, counts.allocations,
                counts.releases);
    if ((start < 0 || count <= 0) && h.processRequests != 0)
        finding("processEntry(%d, %d), which is no block, sent %u requests", start, count, h.processRequests);
    for (WatchedBuffer& buffer : h.buffers) buffer.check("processEntry", start, count);
    for (const KnownPin& pin : h.pins) {
        if (pin.buffer < 0 || pin.direction != legacy::DirectionOutput) continue;
        const WatchedBuffer& buffer = h.buffers[static_cast<std::size_t>(pin.buffer)];
        for (std::size_t i = 0; i < kBufferSize; ++i)
            if (buffer.changedAt(i) && std::isnan(buffer[i]))
                finding("processEntry(%d, %d) rendered NaN at sample %zu", start, count, i);
    }
    checkBlock(h);
}

// Also before open and before the host has bound the stream pins: the
// module renders nothing while a buffer address is missing.
void process(Harness& h, FuzzInput& in, int repeats) {
    const FuzzInput::Stretch stretch = in.anyStretch(static_cast<int32_t>(kBufferSize));
    for (int i = 0; i < repeats; ++i) renderOnce(h, stretch.start, stretch.count);
}

void hostAnswers(Harness& h, FuzzInput& in) {
    switch (in.choice(3)) {
    case 0: h.pinCount = in.flag() ? in.inRange<intptr_t>(0, 300) : in.anyIntptr(); break;
    case 1: h.clock = static_cast<intptr_t>(in.anyTime(h.position)); break;
    default:
#if UINTPTR_MAX > 0xFFFFFFFFu
        // A clock answer with garbage above the 32 bits the interface carries.
        h.clock =
            static_cast<intptr_t>((uint64_t{in.inRange<uint32_t>(1, 255)} << 32) | static_cast<uint32_t>(h.clock));
#endif
        break;
    }
}

// What a plain host does first: describe, bind both stream pins, open.
void setUpAsHost(Harness& h, FuzzInput& in) {
    describe(h);
    for (int i = 0; i < kKnownPins; ++i) {
        bindStream(h, i, i % kBuffers);
        h.buffers[static_cast<std::size_t>(i % kBuffers)].fill(in);
    }
    if (in.flag()) dispatch(h, legacy::OpSetBlockSize, 0, in.flag() ? 64 : in.anyInt32(), nullptr, 0.0f);
    if (in.flag()) h.clock = static_cast<intptr_t>(in.anyTime(0));
    dispatch(h, legacy::OpOpen, 0, 0, nullptr, 0.0f);
}

void step(Harness& h, FuzzInput& in) {
    switch (in.choice(15)) {
    case 0:
    case 1: anyOpcode(h, in); break;
    case 2: dispatch(h, legacy::OpOpen, 0, 0, nullptr, 0.0f); break;
    case 3: describe(h); break;
    case 4: dispatch(h, legacy::OpSetSampleRate, 0, 0, nullptr, in.anySampleRate()); break;
    case 5: dispatch(h, legacy::OpSetBlockSize, 0, in.anyInt32(), nullptr, in.anyFloat()); break;
    case 6: bindStream(h, in.inRange<int>(0, kKnownPins - 1), in.inRange<int>(0, kBuffers - 1)); break;
    case 7: h.buffers[in.inRange<std::size_t>(0, kBuffers - 1)].fill(in); break;
    case 8:
    case 9: addEvent(h, in); break;
    case 10: process(h, in, 1); break;
    case 11: process(h, in, in.inRange<int>(2, 40)); break;
    case 12: hostAnswers(h, in); break;
    case 13: dispatch(h, legacy::OpResume, 0, 0, nullptr, 0.0f); break;
    default: dispatch(h, legacy::OpClose, 0, 0, nullptr, 0.0f); break;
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
    for (int instances = 0; instances < kMaxInstances && !in.empty();) {
        if (h.block() == nullptr) {
            ++instances;
            if (create(h, in) && in.choice(4) != 0) setUpAsHost(h, in);
            continue;
        }
        step(h, in);
    }
    // Close at the end as a host does; events still pending go with it.
    if (h.block() != nullptr) dispatch(h, legacy::OpClose, 0, 0, nullptr, 0.0f);
    return 0;
}
