// FuzzHarness: the libFuzzer harness of both interface generations. It
// drives a real plug-in file through its binary interface the way a careless
// or hostile host could, turning the fuzzer's bytes into a sequence of host
// calls: dispatcher opcodes with any index, value, float and a null or valid
// record; events; process calls with any start and count that stay inside
// the host's buffers; host answers for the pin count, the sample clock and
// (newer generation) pin buffers; close at any point, then a new instance.
//
// Besides the sanitizers (every finding aborts, leaks included) it checks
// what the interface promises at each call: the plug-in writes sample
// buffers only in the stretch it was asked to render, records only in their
// own fields, allocates and frees nothing while rendering or taking an event,
// calls the host only from the entries and with the requests the interface
// names there and not at all from a call that is no block, answers OpClose
// with 1, keeps its block intact and renders only samples its generation
// allows.
//
// What the generations do differently is the `Generation` parameter
// (module_fuzzing.h, legacy_fuzzing.h): how the plug-in is resolved and
// opened, which requests each entry may send and what the host answers, how
// events reach the instance, what an opcode may answer and write, how a
// block is rendered and judged, and the list of steps an input chooses from.
// How a pin value reaches the plug-in is known_pin.h's alone. A main per
// plug-in (wavebank_fuzz.cpp, beatdelay_fuzz.cpp) names the file.
//
// The instance is driven by the host library's fixed host of its
// generation: the fixed callback policy counts requests without allocating,
// routes each to the instance of the block it names (a request naming no
// live instance counts as stray, a finding here) and hands every request to
// hostRule, which judges it by phase and answers from the fuzzed host state.
//
// A seed of fuzz/corpus keeps its meaning only while every reader draws its
// bytes in the order it does now, and each generation's steps stay in their
// order: change either and renew the corpora (fuzz/README.md).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "allocation_ledger.h"
#include "finding.h"
#include "fixed_callbacks.h"
#include "fuzz_input.h"
#include "guarded_buffer.h"
#include "host_record.h"
#include "known_pin.h"
#include "load_error.h"
#include "shared_library.h"
#include "stray_watch.h"
#include "watched_buffer.h"

// Where the harness is while the plug-in runs: what a request may be.
enum class FuzzPhase { Idle, Create, Dispatch, Close, Event, Process };

template <class Generation>
struct FuzzHarness;
// One step of an input: a host call (or a few) drawn from its bytes.
template <class Generation>
using FuzzStep = void (*)(FuzzHarness<Generation>&, FuzzInput&);

// What a Generation provides (see module_fuzzing.h for the newer one):
//   Host, Interface (generation_traits.h), Entry (the resolved exports),
//   State (what only this generation's host keeps);
//   kBuffers, kKnownPins, kPinCount (first answer), kMaxOpens (per
//   instance), kHighestOpcode and kFavouredOpcodes (what anyOpcode draws),
//   kDirectionOutput, kEmptyBlockIsBlock (a count of 0 may send requests),
//   kWritesBackFirstInputSample, kCreateCall and kProcessCall (names);
//   resolve, open, broken, answer, now, blockIntact, setUpPin, prepare,
//   fillRecord, checkAnswer, render, rendered, sampleAllowed, steps.
template <class Generation>
struct FuzzHarness {
    using Host = typename Generation::Host;
    using Interface = typename Generation::Interface;
    using Block = typename Interface::Block;
    using Entry = typename Generation::Entry;
    using Step = FuzzStep<Generation>;

    static constexpr std::size_t kBufferSize = 96;
    static constexpr std::size_t kGuard = 16;
    static constexpr int kBuffers = Generation::kBuffers;
    static constexpr int kKnownPins = Generation::kKnownPins;  // descriptions the harness asks for and keeps
    static constexpr int kMaxInstances = 4;                    // instances one after the other per input

    // Every buffer stands against inaccessible pages at one end, so that a
    // read (not only a write) past that end faults at once.
    explicit FuzzHarness(GuardedBuffer::Fence fence) {
        buffers.reserve(kBuffers);
        for (int i = 0; i < kBuffers; ++i) buffers.emplace_back(kBufferSize, kGuard, fence);
    }

    std::optional<Host> host;
    StrayWatch stray;
    Block created{};  // the block right after creation: what of it must stay is the generation's
    FuzzPhase phase = FuzzPhase::Idle;
    int opens = 0;  // OpOpen calls of this instance
    KnownPin pins[kKnownPins];
    std::vector<WatchedBuffer> buffers;
    bool handedOut[kBuffers] = {};  // answered to GetPinBuffer: the plug-in may render into it

    // Host answers.
    intptr_t pinCount = Generation::kPinCount;
    intptr_t clock = 0;
    bool nullPinBuffers = false;  // GetPinBuffer answers null (newer generation)

    unsigned processRequests = 0;  // requests sent from the process entry
    typename Generation::State own{};

    // The harness of the input being run, for an entry the plug-in calls
    // without a context (the newer generation's EventCall target).
    static inline FuzzHarness* current = nullptr;

    // ---- The plug-in file, loaded once per process ----

    static void load(const char* path) {
        SharedLibrary library = SharedLibrary::open(path);
        const Entry entry = Generation::resolve(library);
        plugin_.emplace(Plugin{std::move(library), entry});
    }
    static const SharedLibrary& library() { return plugin_->library; }
    static const Entry& entry() { return plugin_->entry; }

    // ---- One input ----

    static int run(const uint8_t* data, std::size_t size) {
        FuzzInput in(data, size);
        // The fence side from the input's length, which leaves every byte's
        // meaning as it was: both ends are covered, input by input.
        FuzzHarness h(size % 2 == 0 ? GuardedBuffer::Fence::End : GuardedBuffer::Fence::Start);
        current = &h;
        for (int instances = 0; instances < kMaxInstances && !in.empty();) {
            if (h.block() == nullptr) {
                // A library that describes its modules without an instance
                // (the newer generation's) may be asked first.
                if constexpr (requires { Generation::properties(h, in); })
                    if (in.flag()) Generation::properties(h, in);
                ++instances;
                if (h.create(in) && in.choice(4) != 0) h.setUpAsHost(in);
                continue;
            }
            const std::span<const Step> steps = Generation::steps();
            steps[in.choice(static_cast<unsigned>(steps.size()))](h, in);
        }
        // Close at the end as a host does; events still pending go with it.
        if (h.block() != nullptr) h.dispatch(Interface::kOpClose, 0, 0, nullptr, 0.0f);
        current = nullptr;
        return 0;
    }

    // The live instance's block; null before the first and after OpClose.
    Block* block() const { return host && host->alive() ? host->block() : nullptr; }

    const char* phaseName() const {
        switch (phase) {
        case FuzzPhase::Idle: return "between calls";
        case FuzzPhase::Create: return Generation::kCreateCall;
        case FuzzPhase::Dispatch: return "the dispatcher";
        case FuzzPhase::Close: return "OpClose";
        case FuzzPhase::Event: return "the event entry";
        case FuzzPhase::Process: return Generation::kProcessCall;
        }
        return "?";
    }

    // ---- Instance life ----

    // A new instance as the generation opens one; false when the input
    // asked for one the plug-in rightly does not make.
    bool create(FuzzInput& in) {
        FixedAnswers answers;
        answers.rule = FixedRequestRule{&hostRule, this};
        host.reset();
        phase = FuzzPhase::Create;
        const bool made = Generation::open(*this, answers, in);
        phase = FuzzPhase::Idle;
        stray.check(Generation::kCreateCall);
        if (!made) return false;
        created = *block();
        opens = 0;
        own = {};
        for (KnownPin& pin : pins) pin = KnownPin{};
        for (bool& handed : handedOut) handed = false;
        return true;
    }

    int32_t dispatch(int32_t opcode, int32_t index, int32_t value, void* pointer, float real) {
        if (opcode == Interface::kOpOpen) {
            if (opens == Generation::kMaxOpens) return 0;
            ++opens;
        }
        phase = opcode == Interface::kOpClose ? FuzzPhase::Close : FuzzPhase::Dispatch;
        const int32_t result = host->dispatch(opcode, index, value, pointer, real);
        phase = FuzzPhase::Idle;
        stray.check("the dispatcher");
        if (opcode == Interface::kOpClose) {
            if (result != 1) finding("OpClose answered %d", result);
            return result;
        }
        checkBlock();
        return result;
    }

    void checkBlock() const {
        if (!Generation::blockIntact(*block(), created))
            finding("the %s changed where it never may", Interface::kBlockName);
    }

    // Asks for the pins as a host does, on records cleared to zero, and keeps
    // what the plug-in answered.
    void describePins() {
        HostRecord record;
        for (int i = 0; i < kKnownPins; ++i) {
            auto& pin = record.clear<typename Interface::PinRecord>();
            if (dispatch(Interface::kOpGetPinProperties, i, 0, record.pointer(), 0.0f) == 0) {
                for (int rest = i; rest < kKnownPins; ++rest) pins[rest] = KnownPin{};
                break;
            }
            pins[i].learn(pin);
        }
    }

    void bindStream(int pin, int buffer) {
        pins[pin].bind(Interface::kDtFloatStream, buffers[static_cast<std::size_t>(buffer)].data(), buffer);
    }

    void setBlockSizeMaybe(FuzzInput& in) {
        if (!in.flag()) return;
        const int32_t size = in.flag() ? 64 : in.anyInt32();
        dispatch(Interface::kOpSetBlockSize, 0, size, nullptr, 0.0f);
    }

    // What a plain host does first: describe, bind every stream pin to a
    // buffer of its own, give every pin its first value, prepare, open.
    void setUpAsHost(FuzzInput& in) {
        describePins();
        for (int i = 0; i < kKnownPins; ++i) {
            bindStream(i, i % kBuffers);
            buffers[static_cast<std::size_t>(i % kBuffers)].fill(in);
            Generation::setUpPin(*this, i, in);
        }
        Generation::prepare(*this, in);
        dispatch(Interface::kOpOpen, 0, 0, nullptr, 0.0f);
    }

    // One block, judged by what each buffer may take and what the
    // generation allows a block and its samples.
    void renderOnce(int32_t start, int32_t count) {
        const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(start) + count;
        for (int b = 0; b < kBuffers; ++b) {
            WatchedBuffer& buffer = buffers[static_cast<std::size_t>(b)];
            buffer.snapshot();
            if (handedOut[b]) buffer.permit(start, end);
        }
        for (const KnownPin& pin : pins) {
            if (pin.buffer < 0) continue;
            WatchedBuffer& buffer = buffers[static_cast<std::size_t>(pin.buffer)];
            if (pin.direction == Generation::kDirectionOutput) buffer.permit(start, end);
            // A clamp in place writes the first sample of the stretch back;
            // an empty block has none.
            else if (Generation::kWritesBackFirstInputSample && count > 0)
                buffer.permit(start, static_cast<std::ptrdiff_t>(start) + 1);
        }

        processRequests = 0;
        phase = FuzzPhase::Process;
        ledger::arm();
        Generation::render(*host, start, count);
        const ledger::Counts counts = ledger::disarm();
        phase = FuzzPhase::Idle;
        stray.check(Generation::kProcessCall);
        Generation::rendered(*this, count);

        const char* call = Generation::kProcessCall;
        if (counts.allocations != 0 || counts.releases != 0)
            finding("%s(%d, %d): %lu allocations, %lu releases", call, start, count, counts.allocations,
                    counts.releases);
        const bool isBlock = start >= 0 && (count > 0 || (count == 0 && Generation::kEmptyBlockIsBlock));
        if (!isBlock && processRequests != 0)
            finding("%s(%d, %d), which is no block, sent %u requests", call, start, count, processRequests);
        for (WatchedBuffer& buffer : buffers) buffer.check(call, start, count);
        for (const KnownPin& pin : pins) {
            if (pin.buffer < 0 || pin.direction != Generation::kDirectionOutput) continue;
            const WatchedBuffer& buffer = buffers[static_cast<std::size_t>(pin.buffer)];
            for (std::size_t i = 0; i < kBufferSize; ++i)
                if (buffer.changedAt(i) && !Generation::sampleAllowed(buffer[i]))
                    finding("%s(%d, %d) rendered %g at sample %zu", call, start, count, static_cast<double>(buffer[i]),
                            i);
        }
        checkBlock();
    }

    // Also before open and before the host has bound every stream pin: a
    // plug-in renders nothing while a buffer address is missing.
    void process(FuzzInput& in, int repeats) {
        const FuzzInput::Stretch stretch = in.anyStretch(static_cast<int32_t>(kBufferSize));
        for (int i = 0; i < repeats; ++i) renderOnce(stretch.start, stretch.count);
    }

    // ---- Steps both generations take (each generation lists its own) ----

    static void anyOpcode(FuzzHarness& h, FuzzInput& in) {
        int32_t opcode;
        switch (in.choice(3)) {
        case 0: opcode = in.inRange<int32_t>(-1, Generation::kHighestOpcode); break;
        case 1: opcode = in.anyInt32(); break;
        default: opcode = Generation::kFavouredOpcodes[in.flag() ? 0 : 1]; break;
        }
        const int32_t index = in.anyInt32();
        const int32_t value = in.anyInt32();
        const float real = in.anyFloat();
        HostRecord record;
        const bool withRecord = in.flag();
        if (withRecord) Generation::fillRecord(h, opcode, record, in);
        record.remember();
        const int32_t result = h.dispatch(opcode, index, value, withRecord ? record.pointer() : nullptr, real);
        if (opcode == Interface::kOpClose) return;
        Generation::checkAnswer(opcode, index, result, withRecord, record);
    }
    static void open(FuzzHarness& h, FuzzInput&) { h.dispatch(Interface::kOpOpen, 0, 0, nullptr, 0.0f); }
    static void describe(FuzzHarness& h, FuzzInput&) { h.describePins(); }
    static void sampleRate(FuzzHarness& h, FuzzInput& in) {
        h.dispatch(Interface::kOpSetSampleRate, 0, 0, nullptr, in.anySampleRate());
    }
    // The same with any index and value, which the opcode ignores.
    static void sampleRateAnyWords(FuzzHarness& h, FuzzInput& in) {
        const int32_t index = in.anyInt32();
        const int32_t value = in.anyInt32();
        h.dispatch(Interface::kOpSetSampleRate, index, value, nullptr, in.anySampleRate());
    }
    static void blockSize(FuzzHarness& h, FuzzInput& in) {
        const int32_t size = in.anyInt32();
        h.dispatch(Interface::kOpSetBlockSize, 0, size, nullptr, in.anyFloat());
    }
    static void bindAny(FuzzHarness& h, FuzzInput& in) {
        const int pin = in.inRange<int>(0, kKnownPins - 1);
        h.bindStream(pin, in.inRange<int>(0, kBuffers - 1));
    }
    static void fillAny(FuzzHarness& h, FuzzInput& in) { h.buffers[in.inRange<std::size_t>(0, kBuffers - 1)].fill(in); }
    static void processOnce(FuzzHarness& h, FuzzInput& in) { h.process(in, 1); }
    static void processRepeated(FuzzHarness& h, FuzzInput& in) { h.process(in, in.inRange<int>(2, 40)); }
    static void resume(FuzzHarness& h, FuzzInput&) { h.dispatch(Interface::kOpResume, 0, 0, nullptr, 0.0f); }
    static void close(FuzzHarness& h, FuzzInput&) { h.dispatch(Interface::kOpClose, 0, 0, nullptr, 0.0f); }

    static void hostAnswers(FuzzHarness& h, FuzzInput& in) {
        // A host of the newer generation answers GetPinBuffer too.
        switch (in.choice(Interface::kServesPinBuffers ? 4 : 3)) {
        case 0: h.pinCount = in.flag() ? in.inRange<intptr_t>(0, 300) : in.anyIntptr(); break;
        case 1: h.clock = static_cast<intptr_t>(in.anyTime(Generation::now(h))); break;
#if UINTPTR_MAX > 0xFFFFFFFFu
        // A clock answer with garbage above the 32 bits the interface carries.
        case 2:
            h.clock =
                static_cast<intptr_t>((uint64_t{in.inRange<uint32_t>(1, 255)} << 32) | static_cast<uint32_t>(h.clock));
            break;
#endif
        default:
            if constexpr (Interface::kServesPinBuffers) h.nullPinBuffers = !h.nullPinBuffers;
            break;
        }
    }

private:
    struct Plugin {
        SharedLibrary library;
        Entry entry;
    };
    static inline std::optional<Plugin> plugin_;

    // The fixed host's request rule. Allocates nothing: it runs inside the
    // audio path.
    static intptr_t hostRule(void* context, const void* block, int32_t opcode, int32_t index, intptr_t) noexcept {
        FuzzHarness& h = *static_cast<FuzzHarness*>(context);
        if (h.phase == FuzzPhase::Create || h.phase == FuzzPhase::Close || h.phase == FuzzPhase::Idle)
            finding("request %d during %s, which sends none", opcode, h.phaseName());
        if (block != h.block())
            finding("request %d names block %p; the instance's is %p", opcode, block, static_cast<void*>(h.block()));
        if (const char* rule = Generation::broken(h.phase, opcode))
            finding("request %d from %s, which may %s", opcode, h.phaseName(), rule);
        if (h.phase == FuzzPhase::Process) ++h.processRequests;
        return Generation::answer(h, opcode, index);
    }
};
