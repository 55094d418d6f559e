// LegacyFuzzing: the older generation in the fuzz harness (fuzz_harness.h),
// as the tempo delay (beatdelay) meets it.
//
// Opened with the export "main"; events are time-stamped records
// (OpAddEvent) of any type, status, value and pin number (inside and far
// outside the pins, before and after open) at times before, inside and after
// the coming blocks and around the wrap of the 32-bit sample clock, which the
// instance queues and applies inside processEntry; the host writes only the
// buffer addresses of stream pins itself. Close may come with events still
// pending.
//
// Rules of this generation: processEntry may ask only for pin status,
// forwarded values and sleep, and nothing at all for a call with a negative
// start or a count of 0 or less (no block here); applied events give their
// nodes back to the instance, so rendering allocates and frees nothing; an
// opcode writes a record only where it answers 1 and only the record's own
// size, never the host's event record; the block stays exactly as main laid
// it out. The tempo delay's own: it never renders a NaN.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

#include "fuzz_harness.h"
#include "generation_traits.h"
#include "legacy_module_host.h"
#include "legacy_records.h"
#include "module_exports.h"

struct LegacyFuzzing {
    using Host = FixedLegacyModuleHost;
    using Interface = LegacyGeneration;
    using Entry = LegacyMainEntry;
    using Harness = FuzzHarness<LegacyFuzzing>;
    struct State {
        // Where the instance's own clock should be: the last answer it read
        // plus what it rendered since; event times are drawn around it.
        uint32_t position = 0;
    };

    static constexpr int kBuffers = 6;
    static constexpr int kKnownPins = 8;
    static constexpr intptr_t kPinCount = 4;
    static constexpr int kMaxOpens = std::numeric_limits<int>::max();
    static constexpr int32_t kHighestOpcode = 12;
    static constexpr int32_t kFavouredOpcodes[2] = {legacy::OpDescribeModule, legacy::OpNoPendingEvents};
    static constexpr int32_t kDirectionOutput = legacy::DirectionOutput;
    static constexpr bool kEmptyBlockIsBlock = false;
    static constexpr bool kWritesBackFirstInputSample = false;
    static constexpr const char* kCreateCall = "main";
    static constexpr const char* kProcessCall = "processEntry";

    static Entry resolve(const SharedLibrary& library) { return resolveLegacyMain(library); }

    static bool open(Harness& h, const FixedAnswers& answers, FuzzInput& in) {
        const Callback callback = in.choice(8) == 0 ? Callback::Null : Callback::Recording;
        try {
            h.host.emplace(Harness::library(), Harness::entry(), answers, callback);
        } catch (const LoadError& error) {
            finding("main: %s", error.what());
        }
        const LegacyHostBlock* block = h.block();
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
        return true;
    }

    // The rule a request breaks in this phase, or null.
    static const char* broken(FuzzPhase phase, int32_t opcode) {
        if (phase != FuzzPhase::Process || opcode == legacy::SetPinStatus || opcode == legacy::ForwardPinValue ||
            opcode == legacy::RequestSleep)
            return nullptr;
        return "only set a pin status, forward a value or ask for sleep";
    }

    static intptr_t answer(Harness& h, int32_t opcode, int32_t) {
        switch (opcode) {
        case legacy::GetSampleClock: h.own.position = static_cast<uint32_t>(h.clock); return h.clock;
        case legacy::GetPinCount: return h.pinCount;
        default: return 0;
        }
    }

    static uint32_t now(const Harness& h) { return h.own.position; }

    static bool blockIntact(const LegacyHostBlock& now, const LegacyHostBlock& created) {
        return std::memcmp(&now, &created, sizeof created) == 0;
    }

    // No value but the stream addresses: pins change by events only.
    static void setUpPin(Harness&, int, FuzzInput&) {}
    static void prepare(Harness& h, FuzzInput& in) {
        h.setBlockSizeMaybe(in);
        if (in.flag()) h.clock = static_cast<intptr_t>(in.anyTime(0));
    }

    // OpAddEvent copies whatever the record holds: any bytes are an event.
    static void fillRecord(Harness& h, int32_t opcode, HostRecord& record, FuzzInput& in) {
        if (opcode != legacy::OpAddEvent || !in.flag()) return;
        const LegacyEventRecord event{in.anyTime(now(h)), in.anyInt32(), in.anyInt32(), in.anyInt32(),
                                      static_cast<uint32_t>(in.anyInt32())};
        record.assign(event);
    }

    static void checkAnswer(int32_t opcode, int32_t index, int32_t result, bool, HostRecord& record) {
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

    static void render(Host& host, int32_t start, int32_t count) { host.processBlock(start, count); }
    static void rendered(Harness& h, int32_t count) {
        if (count > 0) h.own.position += static_cast<uint32_t>(count);
    }
    static bool sampleAllowed(float v) { return !std::isnan(v); }

    // ---- Steps of this generation's own ----

    static void addEvent(Harness& h, FuzzInput& in) {
        LegacyEventRecord event{};
        event.time = in.anyTime(now(h));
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
        const int32_t index = in.anyInt32();
        const int32_t value = in.anyInt32();
        const int32_t result = h.dispatch(legacy::OpAddEvent, index, value, record.pointer(), 0.0f);
        if (result != 0) finding("OpAddEvent answered %d", result);
        if (!record.unchanged(0)) finding("OpAddEvent wrote into the host's event record");
    }

    // Each entry is one choice of the input; one listed twice comes twice as
    // often. The order is the seeds' meaning (fuzz/README.md).
    static std::span<const FuzzStep<LegacyFuzzing>> steps() {
        static constexpr FuzzStep<LegacyFuzzing> kSteps[] = {
            &Harness::anyOpcode,
            &Harness::anyOpcode,
            &Harness::open,
            &Harness::describe,
            &Harness::sampleRate,
            &Harness::blockSize,
            &Harness::bindAny,
            &Harness::fillAny,
            &addEvent,
            &addEvent,
            &Harness::processOnce,
            &Harness::processRepeated,
            &Harness::hostAnswers,
            &Harness::resume,
            &Harness::close,
        };
        return kSteps;
    }
};
