// Checks of the older generation only: its block and records, and the
// timed events it applies at their exact samples whatever the blocks.
#include <optional>
#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

#include "engine/checks/check_rig.h"
#include "module_exports.h"
#include "engine/checks/checks.h"
#include "guarded_buffer.h"
#include "legacy_module_host.h"
#include "engine/describe/pin_value.h"

namespace {

constexpr unsigned char kPattern = 0xA7;

std::string hex(uintptr_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

// A host record followed by bytes the plug-in must leave alone.
template <typename Record>
struct Canaried {
    Record record;
    unsigned char after[64];
    Canaried() { std::memset(this, kPattern, sizeof *this); }
    bool afterUntouched() const {
        return std::all_of(std::begin(after), std::end(after), [](unsigned char b) { return b == kPattern; });
    }
    bool recordUntouched() const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
        return std::all_of(bytes, bytes + sizeof record, [](unsigned char b) { return b == kPattern; });
    }
};

// ---- legacy.describe ----

void checkDescribe(CheckContext& ctx) {
    LegacyModuleHost host(ctx.library());
    Canaried<LegacyModuleProperties> properties;
    const bool answer = host.describeModule(properties.record);
    ctx.expect(answer, "OpDescribeModule answers 1", [] { return std::string("answered 0"); });
    ctx.expect(properties.record.name != nullptr && properties.record.identifier != nullptr &&
                   properties.record.about != nullptr,
               "name, identifier and about filled in", [] { return std::string("a text pointer is null"); });
    ctx.expect(properties.afterUntouched(), "the host's fields after the three texts left alone",
               [] { return std::string("bytes after the record were written"); });
    ctx.note("module described; the rest of the host's record untouched");
}

// ---- legacy.refuses ----

void checkRefusals(CheckContext& ctx) {
    LegacyModuleHost host(ctx.library());
    const int32_t count = static_cast<int32_t>(host.describePins().size());
    host.script().pinCount = count;
    for (int32_t index = 0; index < count; ++index) {
        Canaried<LegacyPinProperties> pin;
        (void)host.getPinProperties(index, pin.record);
        ctx.expect(pin.afterUntouched(), "nothing written past the pin record",
                   [&] { return "pin " + std::to_string(index) + " wrote past its record"; });
    }
    for (const bool opened : {false, true}) {
        if (opened) host.open();
        for (const int32_t index : {count, count + 1, count + 1000, -1, -1000, INT32_MAX, INT32_MIN}) {
            Canaried<LegacyPinProperties> pin;
            const bool answer = host.getPinProperties(index, pin.record);
            const std::string where =
                "OpGetPinProperties(" + std::to_string(index) + ")" + (opened ? " after open" : " before open");
            ctx.expect(!answer, where + " answers 0 for a pin that is not described",
                       [] { return std::string("answered nonzero"); });
            ctx.expect(pin.recordUntouched() && pin.afterUntouched(), where + " leaves the host's record alone",
                       [] { return std::string("the record was written"); });
        }
    }
    ctx.note("unknown pin indexes refused, records untouched");
}

// ---- block.words / block.untouched ----

std::vector<std::string> blockFaults(const LegacyHostBlock& block) {
    std::vector<std::string> faults;
    if (block.magic != kLegacyHostBlockMagic) faults.push_back("magic " + hex(block.magic));
    if (block.dispatcher == nullptr) faults.push_back("no dispatcher entry");
    for (int i = 0; i < 6; ++i)
        if (block.words1[i] != 0)
            faults.push_back("word at " + std::to_string(8 + 4 * i) + " is " + hex(block.words1[i]));
    if (block.object == nullptr) faults.push_back("object null");
    if (block.word2 != 0) faults.push_back("word at 36 is " + hex(block.word2));
    if (block.word3 != 1) faults.push_back("word at 40 is " + std::to_string(block.word3) + ", not 1");
    if (block.processEntry == nullptr) faults.push_back("no processEntry");
    for (int i = 0; i < 15; ++i)
        if (block.words4[i] != 0)
            faults.push_back("word at " + std::to_string(48 + 4 * i) + " is " + hex(block.words4[i]));
    return faults;
}

void checkBlockWords(CheckContext& ctx) {
    // A fixed host that keeps a block with the wrong magic to be looked at:
    // LegacyModuleHost refuses such a block before it could be.
    std::optional<FixedLegacyModuleHost> made;
    try {
        made.emplace(ctx.library(), resolveLegacyMain(ctx.library()), FixedAnswers{}, Callback::Recording, true);
    } catch (const LoadError& e) {
        ctx.fail("main creates an instance", e.what());
        return;
    }
    FixedLegacyModuleHost& module = *made;
    const auto faults = blockFaults(*module.block());
    ctx.expect(
        faults.empty(),
        "magic " + hex(kLegacyHostBlockMagic) + ", both entries, object, 1 at offset 40 and 0 in every other word",
        [&] {
            return faults.front() + (faults.size() > 1 ? " (and " + std::to_string(faults.size() - 1) + " more)" : "");
        });
    const unsigned long requests = module.requests().total();
    ctx.expect(requests == 0, "no request to the host while main creates the instance",
               [&] { return std::to_string(requests) + " request(s)"; });
    ctx.note("magic " + hex(module.block()->magic) + " and the block's words as required");
}

void checkBlockUntouched(CheckContext& ctx) {
    LegacyModuleHost host(ctx.library());
    LegacyHostBlock first;
    std::memcpy(&first, host.block(), sizeof first);
    const int32_t count = static_cast<int32_t>(host.describePins().size());
    host.script().pinCount = count;
    std::vector<GuardedBuffer> buffers;
    buffers.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        buffers.emplace_back(64);
        buffers.back().fill(12.0f);
        (void)host.bindStream(i, buffers.back().data());
    }
    const auto compare = [&](const char* after) {
        ctx.expect(std::memcmp(&first, host.block(), sizeof first) == 0, "every word of the block stays as created",
                   [&] { return std::string("a word changed after ") + after; });
    };
    host.setSampleRate(48000.0f);
    host.setBlockSize(64);
    host.open();
    compare("OpOpen");
    for (int32_t i = 0; i < count; ++i) host.addPinChange(10, static_cast<uint32_t>(i), StatusRun, 1);
    compare("OpAddEvent");
    for (int block = 0; block < 4; ++block) host.processBlock(0, 64);
    compare("processEntry");
    for (const int32_t opcode : {4, 5, 10, 11, 12, -1}) host.dispatch(opcode, 1, 2, nullptr, 3.0f);
    compare("other opcodes");
    host.resume();
    compare("OpResume");
    ctx.note("block words unchanged over a life");
}

// ---- timelines: block splitting and timed events ----

struct TimedChange {
    uint32_t time = 0;  // absolute sample time
    int32_t pin = 0;
    int32_t status = 0;
    int32_t word = 0;
};

struct TimelineRun {
    std::vector<uint32_t> bits;              // every output sample
    std::vector<std::string> statusChanges;  // SetPinStatus requests: "pin:status@time"
    int32_t noPendingAtEnd = 0;
};

constexpr uint32_t kOrigin = 1000;  // the host's clock at open
constexpr int32_t kAnnouncedBlock = 256;

class Timeline {
public:
    Timeline(CheckContext& ctx, int32_t length, uint64_t inputSeed)
        : ctx_(ctx), length_(length), inputSeed_(inputSeed) {
        CheckRig rig(ctx.library(), 16, 44100.0f, 16, false);
        pins_ = rig.pins();
    }

    const std::vector<PinInfo>& pins() const { return pins_; }
    int32_t length() const { return length_; }

    // Renders the timeline in blocks of `splits` (summing to at most the
    // length). `before(host, blockIndex)` runs before each block.
    template <typename Before>
    TimelineRun run(const std::vector<TimedChange>& changes, const std::vector<int32_t>& splits, Before&& before) {
        LegacyModuleHost host(ctx_.library());
        host.script().pinCount = static_cast<int32_t>(pins_.size());
        host.script().sampleClock = kOrigin;
        std::vector<GuardedBuffer> buffers;
        buffers.reserve(pins_.size());
        std::mt19937_64 random(inputSeed_);
        for (const PinInfo& pin : pins_) {
            buffers.emplace_back(static_cast<std::size_t>(length_));
            if (pin.isStream() && pin.isInput()) {
                const float level = defaultPinValue(pin).from;
                std::uniform_real_distribution<float> around(level > 0.0f ? 0.5f * level : -0.9f,
                                                             level > 0.0f ? 1.5f * level : 0.9f);
                for (int32_t i = 0; i < length_; ++i) buffers.back()[static_cast<std::size_t>(i)] = around(random);
            }
            if (pin.isStream()) (void)host.bindStream(pin.index, buffers.back().data());
        }
        host.setSampleRate(44100.0f);
        host.setBlockSize(kAnnouncedBlock);
        host.open();
        for (const TimedChange& change : changes)
            host.addPinChange(change.time, static_cast<uint32_t>(change.pin), change.status, change.word);
        int32_t start = 0;
        for (std::size_t b = 0; b < splits.size(); ++b) {
            before(host, b);
            host.processBlock(start, splits[b]);
            start += splits[b];
        }
        TimelineRun result;
        for (const PinInfo& pin : pins_) {
            if (!pin.isStream() || !pin.isOutput()) continue;
            const GuardedBuffer& buffer = buffers[static_cast<std::size_t>(pin.index)];
            for (int32_t i = 0; i < start; ++i) result.bits.push_back(bitsOf(buffer[static_cast<std::size_t>(i)]));
        }
        for (const HostRequest& r : host.requests().withOpcode(legacy::SetPinStatus))
            result.statusChanges.push_back(std::to_string(r.index) + ":" + std::to_string(r.value) + "@" +
                                           std::to_string(r.clock()));
        result.noPendingAtEnd = host.noPendingEvents();
        return result;
    }

    TimelineRun run(const std::vector<TimedChange>& changes, const std::vector<int32_t>& splits) {
        return run(changes, splits, [](LegacyModuleHost&, std::size_t) {});
    }

    // A change of a random input to a random documented value.
    TimedChange randomChange(uint32_t time) {
        std::vector<const PinInfo*> inputs;
        for (const PinInfo& pin : pins_)
            if (pin.isInput()) inputs.push_back(&pin);
        const PinInfo& pin = *inputs[static_cast<std::size_t>(ctx_.pick(0, static_cast<int64_t>(inputs.size()) - 1))];
        TimedChange change{time, pin.index, static_cast<int32_t>(ctx_.pick(0, 2)), 0};
        if (pin.isList() && !pin.list.choices.empty())
            change.word =
                pin.list
                    .choices[static_cast<std::size_t>(ctx_.pick(0, static_cast<int64_t>(pin.list.choices.size()) - 1))]
                    .value;
        else if (pin.datatype == DtBool)
            change.word = static_cast<int32_t>(ctx_.pick(0, 1));
        return change;
    }

    // The host's start events: every input at its default, at the origin.
    std::vector<TimedChange> startChanges() const {
        std::vector<TimedChange> changes;
        for (const PinInfo& pin : pins_)
            if (pin.isInput()) changes.push_back({kOrigin, pin.index, StatusStop, defaultPinValue(pin).word});
        return changes;
    }

    // A list pin with at least two choices, if any.
    const PinInfo* listPin() const {
        for (const PinInfo& pin : pins_)
            if (pin.isInput() && pin.isList() && pin.list.choices.size() >= 2) return &pin;
        return nullptr;
    }

private:
    CheckContext& ctx_;
    int32_t length_;
    uint64_t inputSeed_;
    std::vector<PinInfo> pins_;
};

std::vector<int32_t> evenSplit(int32_t length, int32_t size) {
    std::vector<int32_t> splits;
    for (int32_t done = 0; done < length; done += size) splits.push_back(std::min(size, length - done));
    return splits;
}

std::vector<int32_t> randomSplit(CheckContext& ctx, int32_t length, int32_t largest) {
    std::vector<int32_t> splits;
    for (int32_t done = 0; done < length;) {
        const int32_t size = std::min<int32_t>(static_cast<int32_t>(ctx.pick(1, largest)), length - done);
        splits.push_back(size);
        done += size;
    }
    return splits;
}

// Blocks that end exactly at, just before and just after every change.
std::vector<int32_t> splitAtChanges(const std::vector<TimedChange>& changes, int32_t length) {
    std::set<int32_t> cuts;
    for (const TimedChange& change : changes) {
        const int32_t at = static_cast<int32_t>(change.time - kOrigin);
        for (const int32_t cut : {at - 1, at, at + 1})
            if (cut > 0 && cut < length) cuts.insert(cut);
    }
    std::vector<int32_t> splits;
    int32_t last = 0;
    for (const int32_t cut : cuts) {
        splits.push_back(cut - last);
        last = cut;
    }
    splits.push_back(length - last);
    return splits;
}

std::size_t firstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return at;
}

void checkBlockSplit(CheckContext& ctx) {
    const int32_t length = 2048;
    Timeline timeline(ctx, length, ctx.random()());
    std::vector<TimedChange> changes = timeline.startChanges();
    for (int i = 0; i < 24; ++i)
        changes.push_back(timeline.randomChange(kOrigin + static_cast<uint32_t>(ctx.pick(0, length - 1))));
    const uint32_t cluster = kOrigin + static_cast<uint32_t>(ctx.pick(1, length - 2));
    for (int i = 0; i < 6; ++i) changes.push_back(timeline.randomChange(cluster));
    changes.push_back(timeline.randomChange(kOrigin + kAnnouncedBlock));
    changes.push_back(timeline.randomChange(kOrigin + length - 1));
    std::shuffle(changes.begin() + static_cast<std::ptrdiff_t>(timeline.startChanges().size()), changes.end(),
                 ctx.random());

    const TimelineRun reference = timeline.run(changes, {length});
    const std::vector<std::pair<std::string, std::vector<int32_t>>> splits = {
        {"blocks of 1", evenSplit(length, 1)},
        {"blocks of 256", evenSplit(length, 256)},
        {"blocks of 100", evenSplit(length, 100)},
        {"random blocks up to 64", randomSplit(ctx, length, 64)},
        {"random blocks up to 700", randomSplit(ctx, length, 700)},
        {"blocks ending at, before and after every event", splitAtChanges(changes, length)},
    };
    for (const auto& [name, split] : splits) {
        const TimelineRun run = timeline.run(changes, split);
        if (run.bits != reference.bits)
            return (void)ctx.fail("the same output for any split of one timeline into blocks",
                                  "output differs from one block of " + std::to_string(length) + " at sample " +
                                      std::to_string(firstDifference(run.bits, reference.bits)),
                                  name + "; " + std::to_string(changes.size()) + " events");
        if (run.statusChanges != reference.statusChanges)
            return (void)ctx.fail("the same output status changes, at the same sample times, for any split",
                                  std::to_string(run.statusChanges.size()) + " status changes against " +
                                      std::to_string(reference.statusChanges.size()) + " in one block",
                                  name);
    }
    ctx.expect(reference.noPendingAtEnd == 1, "no event pending once the timeline has passed every event time",
               [] { return std::string("OpNoPendingEvents answered 0"); });
    ctx.note(std::to_string(changes.size()) + " events, one block of " + std::to_string(length) + " against " +
             std::to_string(splits.size()) + " other splits");
}

void checkClustered(CheckContext& ctx) {
    const int32_t length = 1024;
    Timeline timeline(ctx, length, ctx.random()());
    const PinInfo* pin = timeline.listPin();
    if (pin == nullptr) return ctx.skip("no list input with two choices to cluster events on");
    const uint32_t at = kOrigin + static_cast<uint32_t>(ctx.pick(10, length - 10));
    std::vector<TimedChange> clustered = timeline.startChanges();
    std::vector<TimedChange> winnerOnly = clustered;
    // 40 changes of one pin at one sample, mixed with changes at other
    // times inserted between them: the last one inserted must win.
    TimedChange last{};
    for (int i = 0; i < 40; ++i) {
        const auto& choices = pin->list.choices;
        last = {at, pin->index, StatusOneOff,
                choices[static_cast<std::size_t>(ctx.pick(0, static_cast<int64_t>(choices.size()) - 1))].value};
        clustered.push_back(last);
        if (i % 8 == 0) {
            const TimedChange other = timeline.randomChange(kOrigin + static_cast<uint32_t>(ctx.pick(0, length - 1)));
            if (other.pin != pin->index) {
                clustered.push_back(other);
                winnerOnly.push_back(other);
            }
        }
    }
    winnerOnly.push_back(last);
    const auto split = evenSplit(length, 128);
    const TimelineRun a = timeline.run(clustered, split);
    const TimelineRun b = timeline.run(winnerOnly, split);
    ctx.expect(
        a.bits == b.bits, "events at one sample applied in the order inserted: the last one's value holds",
        [&] {
            return "output differs from a run with only the last event, at sample " +
                   std::to_string(firstDifference(a.bits, b.bits));
        },
        "40 events for \"" + pin->name + "\" at sample " + std::to_string(at - kOrigin));
    ctx.note("40 clustered events applied in insertion order");
}

void checkOverdue(CheckContext& ctx) {
    const int32_t length = 1024;
    Timeline timeline(ctx, length, ctx.random()());
    const PinInfo* pin = timeline.listPin();
    if (pin == nullptr) return ctx.skip("no list input to send overdue events to");
    const int32_t first = pin->list.choices.front().value;
    const int32_t second = pin->list.choices.back().value;
    std::vector<TimedChange> start = timeline.startChanges();
    for (TimedChange& change : start)
        if (change.pin == pin->index) change.word = first;
    const std::vector<int32_t> split = evenSplit(length, 256);

    // Added after the first block with a time inside it (overdue): applied
    // at the start of the second block, like one stamped with that time.
    const auto lateAdd = [&](uint32_t time) {
        return [&, time](LegacyModuleHost& host, std::size_t block) {
            if (block == 1) host.addPinChange(time, static_cast<uint32_t>(pin->index), StatusOneOff, second);
        };
    };
    const TimelineRun overdue = timeline.run(start, split, lateAdd(kOrigin + 100));
    const TimelineRun onTime = timeline.run(start, split, lateAdd(kOrigin + 256));
    if (!ctx.expect(
            overdue.bits == onTime.bits, "an overdue event applied at once, before the next sample",
            [&] {
                return "output differs from the event stamped at the block start, at sample " +
                       std::to_string(firstDifference(overdue.bits, onTime.bits));
            },
            "event at sample 100 added after the block [0, 256) was rendered"))
        return;

    // OpResume: the host's clock jumped ahead; pending events earlier than
    // the new clock move up to it.
    const uint32_t resumed = kOrigin + 50000;
    const auto resumeWith = [&](uint32_t time) {
        return [&, time](LegacyModuleHost& host, std::size_t block) {
            if (block == 0) host.addPinChange(time, static_cast<uint32_t>(pin->index), StatusOneOff, second);
            if (block == 2) {
                host.script().sampleClock = resumed;
                host.resume();
            }
        };
    };
    const TimelineRun resumedRun = timeline.run(start, split, resumeWith(kOrigin + 600));
    const TimelineRun stamped = timeline.run(start, split, resumeWith(resumed));
    ctx.expect(
        resumedRun.bits == stamped.bits,
        "after OpResume, events earlier than the host's new clock are applied at the start of the next block",
        [&] {
            return "output differs from events stamped with the new clock, at sample " +
                   std::to_string(firstDifference(resumedRun.bits, stamped.bits));
        },
        "event at sample 600 pending when the host resumed at clock " + std::to_string(resumed));
    ctx.note("overdue events applied at once; OpResume raises pending events to the new clock");
}

void checkPending(CheckContext& ctx) {
    const int32_t length = 1024;
    Timeline timeline(ctx, length, ctx.random()());
    std::vector<TimedChange> base = timeline.startChanges();
    std::vector<TimedChange> withLater = base;
    const uint32_t end = kOrigin + static_cast<uint32_t>(length);
    for (const uint32_t time : {end, end + 1, end + 500, end + 100000})
        withLater.push_back(timeline.randomChange(time));
    const auto split = evenSplit(length, 200);
    const TimelineRun without = timeline.run(base, split);
    const TimelineRun with = timeline.run(withLater, split);
    ctx.expect(with.bits == without.bits, "events after the rendered samples do not act early", [&] {
        return "output differs from a run without them, at sample " +
               std::to_string(firstDifference(with.bits, without.bits));
    });
    ctx.expect(with.noPendingAtEnd == 0, "events after the rendered samples stay pending (OpNoPendingEvents 0)",
               [] { return std::string("OpNoPendingEvents answered 1"); });

    // Rendering on past their times applies them all.
    LegacyModuleHost host(ctx.library());
    ctx.expect(host.noPendingEvents() == 1, "OpNoPendingEvents answers 1 on a fresh instance",
               [] { return std::string("it answered 0"); });
    host.script().pinCount = static_cast<int32_t>(timeline.pins().size());
    host.script().sampleClock = kOrigin;
    std::vector<GuardedBuffer> buffers;
    buffers.reserve(timeline.pins().size());
    for (const PinInfo& pin : timeline.pins()) {
        buffers.emplace_back(4096);
        buffers.back().fill(defaultPinValue(pin).from);
        (void)host.bindStream(pin.index, buffers.back().data());
    }
    host.setBlockSize(4096);
    host.open();
    uint32_t input = 0;
    for (const PinInfo& pin : timeline.pins())
        if (pin.isInput()) {
            input = static_cast<uint32_t>(pin.index);
            break;
        }
    host.addPinChange(kOrigin + 5000, input, StatusStop, 0);
    host.addPinChange(kOrigin + 9000, input, StatusStop, 0);
    for (int block = 0; block < 2; ++block) host.processBlock(0, 4096);
    ctx.expect(host.noPendingEvents() == 0, "an event after the rendered samples is pending",
               [] { return std::string("OpNoPendingEvents answered 1 with an event at sample 9000 still ahead"); });
    host.processBlock(0, 4096);
    ctx.expect(host.noPendingEvents() == 1, "every event applied once the rendering has passed its time",
               [] { return std::string("OpNoPendingEvents answered 0 after sample 12288"); });
    ctx.note("events ahead stay pending and act only at their time");
}

}  // namespace

std::vector<CheckDefinition> legacyChecks() {
    return {
        {"legacy.describe", "OpDescribeModule fills the texts and leaves the rest of the record alone", 10,
         checkDescribe},
        {"legacy.refuses", "unknown pin indexes refused, records untouched", 10, checkRefusals},
        {"block.words", "the LegacyHostBlock's magic and words at creation", 10, checkBlockWords},
        {"block.untouched", "the block's words never change", 10, checkBlockUntouched},
        {"legacy.block-split", "the same output for any split of the same timeline into blocks", 20, checkBlockSplit},
        {"legacy.events-clustered", "events at one sample applied in the order inserted", 10, checkClustered},
        {"legacy.events-overdue", "overdue events applied at once; OpResume raises them to the new clock", 10,
         checkOverdue},
        {"legacy.events-pending", "events ahead stay pending and act only at their time", 10, checkPending},
    };
}
