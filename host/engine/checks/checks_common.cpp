// Checks that hold for both interface generations.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include "allocation_ledger.h"
#include "engine/checks/check_rig.h"
#include "engine/checks/checks.h"
#include "instance.h"
#include "legacy_module_host.h"
#include "library_exports.h"
#include "module_exports.h"
#include "module_host.h"
#include "engine/describe/pin_value.h"

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "(none)" : text;
}

std::string span(int32_t start, int32_t count) {
    return "start " + std::to_string(start) + ", count " + std::to_string(count);
}

// ---- exports.interface ----

void checkExports(CheckContext& ctx) {
    const std::vector<std::string> expected =
        ctx.newer() ? std::vector<std::string>{"getModuleProperties", "makeModule"} : std::vector<std::string>{"main"};
    const std::vector<std::string> seen = listExportedFunctions(ctx.path());
    ctx.expect(seen == expected, "exports exactly " + joined(expected) + " and nothing else",
               [&] { return "exports " + joined(seen); });
    ctx.note("exports " + joined(seen));
}

// ---- pins.descriptions ----

void checkPinDescriptions(CheckContext& ctx) {
    CheckRig rig(ctx.library(), 64, 44100.0f, 64, false);
    const std::vector<PinInfo>& pins = rig.pins();
    if (!ctx.expect(!pins.empty(), "at least one pin described", [] { return std::string("no pin"); })) return;

    std::set<std::string> names;
    bool anyOutput = false;
    for (const PinInfo& pin : pins) {
        const std::string where = "pin " + std::to_string(pin.index) + " \"" + pin.name + "\"";
        ctx.expect(pin.hasName && !pin.name.empty(), "every pin named", [&] { return where + " has no name"; });
        ctx.expect(names.insert(pin.name).second, "pin names unique",
                   [&] { return where + " repeats an earlier pin's name"; });
        ctx.expect(pin.direction == DirectionInput || pin.direction == DirectionOutput,
                   "direction 0 (input) or 1 (output)",
                   [&] { return where + ": direction " + std::to_string(pin.direction); });
        anyOutput = anyOutput || pin.isOutput();
        const std::set<int32_t> known = ctx.newer()
                                            ? std::set<int32_t>{DtEnum, DtBool, DtFloatStream, DtInt}
                                            : std::set<int32_t>{DtEnum, DtForwarded, DtBool, DtFloatStream, DtInt};
        if (!known.count(pin.datatype))
            ctx.warn("a data type the frame gives a value (list, bool, stream, int)",
                     where + ": data type code " + std::to_string(pin.datatype));
        if (pin.isList() && pin.isInput()) {
            if (ctx.expect(pin.listText.has_value(), "a list pin names its choices in a list text",
                           [&] { return where + " has no list text"; })) {
                ctx.expect(pin.list.problem.empty(), "list text of the form label=number,label=number",
                           [&] { return where + ": \"" + *pin.listText + "\": " + pin.list.problem; });
            }
            if (pin.defaultText && pin.list.problem.empty()) {
                const auto word = integerDefault(pin);
                ctx.expect(word && choiceWithValue(pin.list.choices, static_cast<int16_t>(*word)).has_value(),
                           "a list pin's default is the number of one of its choices",
                           [&] { return where + ": default \"" + *pin.defaultText + "\""; });
            }
        }
        if (pin.isStream() && pin.defaultText)
            ctx.expect(streamDefault(pin).has_value(), "a stream pin's default text is a decimal number",
                       [&] { return where + ": default \"" + *pin.defaultText + "\""; });
        if (pin.isStream() && !ctx.newer())
            ctx.expect(pin.hasVariable, "every stream pin names the member the host writes its buffer address to",
                       [&] { return where + " names no variable"; });
        if (ctx.newer() && (pin.flags & kPinRepeat) != 0)
            ctx.expect(pin.index + 1 == static_cast<int32_t>(pins.size()), "PinRepeat on the last described pin only",
                       [&] { return where + " carries PinRepeat but is not the last pin"; });
    }
    ctx.expect(anyOutput, "at least one output pin", [] { return std::string("inputs only"); });

    // The descriptions are the same when asked again, and after open.
    CheckRig again(ctx.library(), 64, 44100.0f, 64, true);
    const auto same = [](const PinInfo& a, const PinInfo& b) {
        return a.name == b.name && a.direction == b.direction && a.datatype == b.datatype &&
               a.defaultText == b.defaultText && a.listText == b.listText && a.hasVariable == b.hasVariable &&
               a.flags == b.flags;
    };
    PluginInstance& opened = again.instance();
    std::vector<PinInfo> after;
    for (int32_t i = 0; i < static_cast<int32_t>(pins.size()) + 1; ++i) {
        if (ctx.newer()) {
            PinProperties record{};
            if (opened.rawDispatch(OpGetPinProperties, i, 0, &record, 0.0f) == 0) break;
            after.push_back(makePinInfo(i, record));
        } else {
            LegacyPinProperties record{};
            if (opened.rawDispatch(legacy::OpGetPinProperties, i, 0, &record, 0.0f) == 0) break;
            after.push_back(makePinInfo(i, record));
        }
    }
    bool stable = after.size() == pins.size();
    for (std::size_t i = 0; stable && i < pins.size(); ++i) stable = same(pins[i], after[i]);
    ctx.expect(stable, "the same pin descriptions after open as before", [&] {
        return std::to_string(pins.size()) + " pins before open, " + std::to_string(after.size()) +
               " after, or a description changed";
    });
    ctx.note(std::to_string(pins.size()) + " pins consistent");
}

// ---- process.guards ----

// The process checks run twice: every stream buffer fenced at its start,
// then at its end, so that a read (not only a write) one sample outside the
// buffers faults at once and is reported as a crash of its own.
template <void (*Check)(CheckContext&, GuardedBuffer::Fence)>
void withBothFences(CheckContext& ctx) {
    for (const GuardedBuffer::Fence fence : GuardedBuffer::kBothFences) {
        Check(ctx, fence);
        if (ctx.failed()) return;
    }
}

void checkGuardsFenced(CheckContext& ctx, GuardedBuffer::Fence fence) {
    const int32_t size = 256;
    CheckRig rig(ctx.library(), size, 44100.0f, size, true, 0, fence);
    if (rig.outputStreams().empty()) return ctx.skip("no output stream pin");
    const auto combinations = documentedCombinations(rig.pins(), 256, ctx.random());
    const std::vector<std::pair<int32_t, int32_t>> fixedSpans = {{0, size}, {0, 1}, {size - 1, 1}, {1, size - 2}};
    const InputSignal signals[] = {InputSignal::Defaults, InputSignal::Random, InputSignal::Zero};
    std::size_t calls = 0;
    for (std::size_t c = 0; c < combinations.size() && !ctx.failed(); ++c) {
        rig.apply(combinations[c]);
        auto spans = fixedSpans;
        const int32_t start = static_cast<int32_t>(ctx.pick(0, size - 1));
        spans.emplace_back(start, static_cast<int32_t>(ctx.pick(1, size - start)));
        for (const auto& [start0, count] : spans) {
            rig.fillInputs(signals[(c + calls) % 3], ctx.random());
            rig.resetOutputs();
            const std::vector<uint32_t> inputsBefore = rig.inputBits();
            rig.process(start0, count);
            ++calls;
            const std::string context = describeCombination(rig.pins(), combinations[c]) + "; " + span(start0, count);
            if (const auto fault = rig.outputFault(start0, count))
                if (!ctx.fail("every output sample in [start, start + count) written, none outside touched", *fault,
                              context))
                    break;
            if (rig.inputBits() != inputsBefore)
                if (!ctx.fail("input buffers unchanged by a process call", "an input buffer changed", context)) break;
        }
    }
    ctx.note(std::to_string(combinations.size()) + " documented pin combinations, " + std::to_string(calls) +
             " process calls");
}

// ---- process.block-sizes ----

void checkBlockSizesFenced(CheckContext& ctx, GuardedBuffer::Fence fence) {
    std::vector<int32_t> sizes = {1, 2, 3, 7, 64, 100, 255, 256, 1000, 1024, 4096, 16384};
    for (int i = 0; i < 3; ++i) sizes.push_back(static_cast<int32_t>(ctx.pick(1, 16384)));
    std::size_t calls = 0;
    for (const int32_t size : sizes) {
        // Room for a count above the announced size.
        const int32_t room = size * 3 + 5;
        CheckRig rig(ctx.library(), room, 44100.0f, size, true, 0, fence);
        if (rig.outputStreams().empty()) return ctx.skip("no output stream pin");
        rig.fillInputs(InputSignal::Defaults, ctx.random());
        const std::vector<std::pair<int32_t, int32_t>> spans = {
            {0, size}, {0, size}, {size, size}, {0, room}, {static_cast<int32_t>(ctx.pick(0, room - 1)), 1}};
        for (const auto& [start, count] : spans) {
            rig.resetOutputs();
            rig.process(start, count);
            ++calls;
            if (const auto fault = rig.outputFault(start, count))
                if (!ctx.fail("every output sample in [start, start + count) written, none outside touched", *fault,
                              "announced block size " + std::to_string(size) + "; " + span(start, count)))
                    return;
        }
    }
    ctx.note(std::to_string(sizes.size()) + " block sizes from 1 to 16384, counts up to 3x the announced size, " +
             std::to_string(calls) + " calls");
}

// ---- process.zero-count ----

void checkZeroCountFenced(CheckContext& ctx, GuardedBuffer::Fence fence) {
    const int32_t size = 64;
    CheckRig rig(ctx.library(), size, 44100.0f, size, true, 0, fence);
    if (rig.outputStreams().empty()) return ctx.skip("no output stream pin");
    rig.fillInputs(InputSignal::Defaults, ctx.random());
    for (const int32_t start : {0, 17, size - 1, size}) {
        rig.resetOutputs();
        rig.process(start, 0);
        if (const auto fault = rig.outputFault(start, 0))
            return (void)ctx.fail("a count of 0 writes nothing", *fault, span(start, 0));
    }
    // After real work, and with changes waiting.
    rig.process(0, size);
    for (const PinInfo& pin : rig.pins())
        if (pin.isInput() && !pin.isStream()) rig.setValue(pin.index, defaultPinValue(pin).word);
    rig.resetOutputs();
    rig.process(0, 0);
    if (const auto fault = rig.outputFault(0, 0))
        return (void)ctx.fail("a count of 0 writes nothing", *fault, "after a block, with pin changes waiting");
    rig.resetOutputs();
    rig.process(0, size);
    if (const auto fault = rig.outputFault(0, size))
        ctx.fail("a full block after a count of 0 is rendered normally", *fault, span(0, size));
    ctx.note("counts of 0 at 4 offsets, before and after pin changes");
}

// ---- process.sample-rates ----

void checkSampleRatesFenced(CheckContext& ctx, GuardedBuffer::Fence fence) {
    std::vector<float> rates = {1000, 8000, 11025, 22050, 44100, 48000, 88200, 96000, 176400, 192000, 384000, 768000};
    for (int i = 0; i < 2; ++i) rates.push_back(static_cast<float>(ctx.pick(1000, 768000)));
    const int32_t size = 128;
    std::size_t calls = 0;
    for (const float rate : rates) {
        CheckRig rig(ctx.library(), size, rate, size, true, 0, fence);
        if (rig.outputStreams().empty()) return ctx.skip("no output stream pin");
        auto combinations = documentedCombinations(rig.pins(), 256, ctx.random());
        std::shuffle(combinations.begin(), combinations.end(), ctx.random());
        combinations.resize(std::min<std::size_t>(combinations.size(), 12));
        for (const PinCombination& combination : combinations) {
            rig.apply(combination);
            rig.fillInputs(calls % 2 == 0 ? InputSignal::Defaults : InputSignal::Random, ctx.random());
            for (int block = 0; block < 3; ++block) {
                rig.resetOutputs();
                rig.process(0, size);
                ++calls;
                if (const auto fault = rig.outputFault(0, size))
                    return (void)ctx.fail("every output sample written at every sample rate", *fault,
                                          "rate " + std::to_string(static_cast<int>(rate)) + " Hz; " +
                                              describeCombination(rig.pins(), combination));
            }
        }
    }
    ctx.note(std::to_string(rates.size()) + " sample rates from 1000 Hz to 768 kHz, " + std::to_string(calls) +
             " calls");
}

// ---- output.values ----

void checkOutputValues(CheckContext& ctx) {
    const int32_t size = 256;
    CheckRig rig(ctx.library(), size, 44100.0f, size);
    if (rig.outputStreams().empty()) return ctx.skip("no output stream pin");
    const auto combinations = documentedCombinations(rig.pins(), 256, ctx.random());
    std::size_t samples = 0;
    for (const PinCombination& combination : combinations) {
        rig.apply(combination);
        for (const InputSignal signal : {InputSignal::Defaults, InputSignal::Random}) {
            rig.fillInputs(signal, ctx.random());
            rig.resetOutputs();
            rig.process(0, size);
            for (const int32_t pin : rig.outputStreams()) {
                for (int32_t i = 0; i < size; ++i) {
                    const float value = rig.buffer(pin)[static_cast<std::size_t>(i)];
                    if (rig.buffer(pin).isSentinel(i)) continue;  // process.guards reports it
                    ++samples;
                    const char* kind = std::isnan(value)                        ? "NaN"
                                       : std::isinf(value)                      ? "an infinite value"
                                       : std::fpclassify(value) == FP_SUBNORMAL ? "a subnormal value"
                                                                                : nullptr;
                    if (kind != nullptr) {
                        ctx.warn("finite, normal output samples",
                                 std::string(kind) + " " + describeSample(value) + " at sample " + std::to_string(i) +
                                     " of \"" + rig.pins()[static_cast<std::size_t>(pin)].name + "\"",
                                 describeCombination(rig.pins(), combination) +
                                     (signal == InputSignal::Random ? "; random inputs" : "; default inputs"));
                        return;
                    }
                }
            }
        }
    }
    ctx.note(std::to_string(samples) + " samples finite and normal");
}

// ---- output.deterministic ----

struct Recorded {
    std::vector<uint32_t> bits;
    std::vector<std::string> requests;
};

Recorded scriptedRun(CheckContext& ctx, uint64_t seed) {
    std::mt19937_64 random(seed);
    const int32_t size = 200;
    CheckRig rig(ctx.library(), size, 48000.0f, size, true, 1000);
    Recorded recorded;
    const auto combinations = documentedCombinations(rig.pins(), 64, random);
    for (int block = 0; block < 40; ++block) {
        if (block % 5 == 0 && !combinations.empty())
            rig.apply(combinations[std::uniform_int_distribution<std::size_t>(0, combinations.size() - 1)(random)]);
        rig.fillInputs(InputSignal::Random, random);
        rig.resetOutputs();
        const int32_t count = std::uniform_int_distribution<int32_t>(1, size)(random);
        rig.process(0, count);
        for (const int32_t pin : rig.outputStreams()) {
            const auto bits = rig.outputBits(pin, 0, count);
            recorded.bits.insert(recorded.bits.end(), bits.begin(), bits.end());
        }
    }
    for (const HostRequest& r : rig.instance().host().requests().all()) {
        std::ostringstream text;
        text << r.opcode << "(" << r.index << ", " << r.value << ", " << (r.opcode == GetPinBuffer ? 0 : r.pointer)
             << ", " << r.fourth << ")";
        recorded.requests.push_back(text.str());
    }
    return recorded;
}

void checkDeterministic(CheckContext& ctx) {
    const uint64_t seed = ctx.random()();
    const Recorded first = scriptedRun(ctx, seed);
    const Recorded second = scriptedRun(ctx, seed);
    if (first.bits != second.bits) {
        std::size_t at = 0;
        while (at < first.bits.size() && at < second.bits.size() && first.bits[at] == second.bits[at]) ++at;
        return (void)ctx.fail("bit-identical output from two instances fed the same inputs",
                              "outputs differ from output sample " + std::to_string(at) + " on");
    }
    ctx.expect(first.requests == second.requests, "the same requests from two instances fed the same inputs", [&] {
        return std::to_string(first.requests.size()) + " requests against " + std::to_string(second.requests.size()) +
               ", or in another order";
    });
    ctx.note(std::to_string(first.bits.size()) + " output samples identical over 40 blocks");
}

// ---- process.before-open ----

void checkBeforeOpen(CheckContext& ctx) {
    const int32_t size = 64;
    CheckRig rig(ctx.library(), size, 44100.0f, size, false);
    if (rig.outputStreams().empty()) return ctx.skip("no output stream pin");
    rig.fillInputs(InputSignal::Defaults, ctx.random());
    rig.resetOutputs();
    rig.process(0, size);
    if (const auto fault = rig.outputFault(0, ctx.newer() ? 0 : size)) {
        // The newer generation's process entry does nothing until open;
        // the older one's frame may render, but only inside the block.
        if (!ctx.newer() && fault->find("unwritten") != std::string::npos) {
            // An older-generation module that renders nothing before open is fine.
        } else {
            return (void)ctx.fail(ctx.newer() ? "the process entry does nothing before open"
                                              : "a process call before open writes nothing outside its block",
                                  *fault, span(0, size));
        }
    }
    // Open afterwards works as usual.
    rig.open();
    rig.resetOutputs();
    rig.process(0, size);
    if (const auto fault = rig.outputFault(0, size))
        ctx.fail("normal rendering after open, also after a process call before it", *fault, span(0, size));
    ctx.note("process before open harmless");
}

// The pins as the plug-in describes them, from an instance of its own.
std::vector<PinInfo> describedPins(CheckContext& ctx) {
    CheckRig rig(ctx.library(), 16, 44100.0f, 16, false);
    return rig.pins();
}

// ---- callback.null ----

void checkNullCallback(CheckContext& ctx) {
    const int32_t size = 64;
    std::vector<PinInfo> pins;
    Instance<RecordingHost> instance(
        InstancePlan::of(ctx.library()), HostScript{},
        [&](int32_t pin, const auto& record) { pins.push_back(makePinInfo(pin, record)); },
        InstanceOptions{.callback = Callback::Null});
    std::vector<GuardedBuffer> buffers;
    buffers.reserve(pins.size());
    for (const PinInfo& pin : pins) {
        if (pin.isStream()) {
            buffers.emplace_back(static_cast<std::size_t>(size));
            if (pin.isInput()) buffers.back().fill(0.5f);
            (void)instance.bindStream(pin.index, buffers.back().data());
        } else if (pin.isInput()) {
            instance.presetPin(pin.index, defaultPinValue(pin).word);
        }
    }
    instance.setSampleRate(44100.0f);
    instance.setBlockSize(size);
    instance.open();
    for (const PinInfo& pin : pins)
        if (pin.isInput()) instance.changePin(pin.index, StatusRun, pin.isStream() ? 0 : defaultPinValue(pin).word, 0);
    instance.process(0, size);
    if (ctx.newer()) {
        instance.process(0, 0);
        instance.resume();
    } else {
        instance.resume();
        instance.process(0, size);
    }
    instance.close();
    for (const GuardedBuffer& buffer : buffers)
        if (!ctx.expect(buffer.guardsIntact(), "nothing written outside the buffers without a host callback",
                        [] { return std::string("a guard zone was written"); }))
            return;
    ctx.note("a whole life without a host callback");
}

// ---- heap.cycles ----

// What one life needs, prepared before the ledger is armed so that the host
// side of a life allocates nothing.
struct LifePlan {
    InstancePlan instance;
    std::vector<PinInfo> pins;
    std::vector<int32_t> defaultWords;        // by pin index
    std::vector<std::vector<float>> buffers;  // kLifeSlack samples each side of the block

    // The block of pin `index`'s buffer.
    float* block(std::size_t index) { return buffers[index].data() + kLifeSlack; }

    // Room on both sides of each block: this check judges the heap, and a
    // plug-in that writes past its block (the process checks report that)
    // must not wreck the host's heap here, where the result would then
    // hang on the C library's heap layout.
    static constexpr std::size_t kLifeSlack = 1024;
};

// One life on a fixed instance: create, rate, block, the pins' buffers and
// values, open, a status event per input, one block, close. Runs armed as a
// whole: the fixed instance and this code allocate nothing, so every block
// the ledger holds afterwards is one the plug-in kept.
void oneLife(const FixedAnswers& state, LifePlan& plan) {
    Instance<FixedCallbacks> instance(plan.instance, state);
    instance.setSampleRate(44100.0f);
    instance.setBlockSize(64);
    for (const PinInfo& pin : plan.pins) {
        const auto index = static_cast<std::size_t>(pin.index);
        if (pin.isStream())
            (void)instance.bindStream(pin.index, plan.block(index));
        else if (pin.isInput())
            instance.presetPin(pin.index, plan.defaultWords[index]);
    }
    instance.open();
    for (const PinInfo& pin : plan.pins)
        if (pin.isInput())
            instance.changePin(pin.index, StatusRun, plan.defaultWords[static_cast<std::size_t>(pin.index)],
                               state.sampleClock + 10);
    // One event left pending at close, as a host stopping mid-song does
    // (only the older generation holds events for later).
    if (!instance.newer()) instance.changePin(0, StatusStop, 0, state.sampleClock + 100000);
    instance.process(0, 64);
    instance.close();
}

std::string bytesText(std::size_t bytes, std::size_t blocks) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + " in " + std::to_string(blocks) +
           (blocks == 1 ? " block" : " blocks");
}

void checkHeapCycles(CheckContext& ctx) {
    if (!allocationLedgerAvailable()) return ctx.skip("this build has no allocation ledger");
    LifePlan plan;
    plan.instance = InstancePlan::of(ctx.library());
    plan.pins = describedPins(ctx);
    for (const PinInfo& pin : plan.pins) plan.defaultWords.push_back(defaultPinValue(pin).word);
    plan.buffers.assign(plan.pins.size(), std::vector<float>(LifePlan::kLifeSlack + 64 + LifePlan::kLifeSlack, 0.25f));
    FixedAnswers state;
    state.pinCount = static_cast<int32_t>(plan.pins.size());

    // What the plug-in holds after each life, as the ledger saw it allocate
    // and release: whole-heap figures move with the C library's caches and
    // with whatever the process did before, and judge nothing. A one-time
    // allocation in the first half of the lives (a table built lazily, a
    // runtime's first use) is the same after the last life; a plug-in that
    // keeps anything per life holds more at the end than at the midpoint.
    constexpr int kLives = 1000;
    constexpr int kMidpoint = kLives / 2;
    std::vector<std::size_t> heldBytes(kLives + 1), heldBlocks(kLives + 1);
    allocationLedgerForgetHeld();
    for (int life = 1; life <= kLives; ++life) {
        allocationLedgerArm();
        oneLife(state, plan);
        allocationLedgerDisarm();
        heldBytes[static_cast<std::size_t>(life)] = allocationLedgerHeldBytes();
        heldBlocks[static_cast<std::size_t>(life)] = allocationLedgerHeldBlocks();
    }
    const std::size_t midBytes = heldBytes[kMidpoint], midBlocks = heldBlocks[kMidpoint];
    const std::size_t endBytes = heldBytes[kLives], endBlocks = heldBlocks[kLives];
    const std::string life =
        "a life: create, rate, block size, open, a status event per input, a block, close (the older generation "
        "with one event still pending)";
    if (allocationLedgerHeldOverflowed())
        return (void)ctx.fail("the plug-in's heap blocks within what the check can follow",
                              "more than 16383 blocks held at once", life);
    const bool grew = endBytes > midBytes || endBlocks > midBlocks;
    ctx.expect(
        !grew,
        "nothing kept per life: the plug-in holds as much after life " + std::to_string(kLives) + " as after life " +
            std::to_string(kMidpoint),
        [&] {
            const std::size_t lives = kLives - kMidpoint;
            const std::size_t bytes = endBytes > midBytes ? endBytes - midBytes : 0;
            const std::size_t blocks = endBlocks > midBlocks ? endBlocks - midBlocks : 0;
            std::ostringstream text;
            text << "keeps " << bytesText(bytes, blocks) << " more after life " << kLives << " than after life "
                 << kMidpoint << ": ";
            if (bytes % lives == 0 && blocks % lives == 0)
                text << bytesText(bytes / lives, blocks / lives) << " per life";
            else
                text << static_cast<double>(bytes) / static_cast<double>(lives) << " bytes per life";
            text << " (holds " << bytesText(heldBytes[1], heldBlocks[1]) << " after life 1)";
            return text.str();
        },
        life);
    ctx.note(std::to_string(kLives) + " lives; the plug-in holds " + bytesText(endBytes, endBlocks) +
             " after the last (" + bytesText(heldBytes[1], heldBlocks[1]) + " after the first)");
}

// ---- alloc.audio-path ----

// What the audit drives, set up before any call is audited.
struct AudioPathPlan {
    static constexpr int32_t kSize = 128;
    std::vector<PinInfo> pins;
    std::vector<std::vector<float>> buffers;  // by pin index, kSize samples each
    std::vector<PinCombination> combinations;
};

// Runs every combination's changes and blocks on `instance`, each call
// armed on its own; the first allocation or release inside one fails the
// check (false). The newer generation applies each change at once; the
// older one keeps each as a copy until it is due, in nodes of its own, so
// its first pass is a warm-up, in which it may take those from the heap;
// the second hands over and applies the same events again, which the nodes
// of the first must carry: from then on neither handing over an event nor
// applying one calls the heap. Every process call is audited.
bool auditAudioPath(CheckContext& ctx, Instance<FixedCallbacks>& instance, const AudioPathPlan& plan) {
    const int32_t size = AudioPathPlan::kSize;
    const bool newer = instance.newer();
    const std::string eventCall = newer ? "the event entry" : "OpAddEvent after a warm-up";
    const std::string processCall = newer ? "the process entry" : "processEntry";
    std::string where;
    bool audited = true;
    const auto audit = [&](const std::string& call) {
        const LedgerStretch& record = *allocationLedgerStretch();
        if (record.allocations != 0) {
            ctx.fail("no allocation inside " + call,
                     std::to_string(record.allocations) + " allocation(s), the first of " +
                         std::to_string(record.firstSize) + " bytes",
                     where);
            return false;
        }
        if (record.releases != 0) {
            ctx.fail("no release inside " + call, std::to_string(record.releases) + " release(s)", where);
            return false;
        }
        return true;
    };
    const auto change = [&](int32_t pin, int32_t status, int32_t word, uint32_t time) {
        allocationLedgerArm();
        instance.changePin(pin, status, word, time);
        allocationLedgerDisarm();
        return !audited || audit(eventCall);
    };

    uint32_t clock = instance.callbacks().currentClock();
    for (const bool pass : newer ? std::vector<bool>{true} : std::vector<bool>{false, true}) {
        audited = pass;
        for (const PinCombination& combination : plan.combinations) {
            where = describeCombination(plan.pins, combination) + (audited ? "" : " (warm-up)");
            // A change per settable pin inside the next block, plus stream
            // status changes.
            int32_t offset = 0;
            for (const auto& [pin, value] : combination) {
                if (!change(pin, StatusOneOff, value, clock + static_cast<uint32_t>(offset))) return false;
                offset = (offset + 37) % size;
            }
            for (const PinInfo& pin : plan.pins)
                if (pin.isInput() && pin.isStream() &&
                    !change(pin.index, StatusRun, 0, clock + static_cast<uint32_t>(size / 2)))
                    return false;
            for (const int32_t count : {size, 1, 0, size / 2}) {
                allocationLedgerArm();
                instance.process(0, count);
                allocationLedgerDisarm();
                if (!audit(processCall)) return false;
                if (count > 0) clock += static_cast<uint32_t>(count);
            }
        }
    }
    return true;
}

void checkAudioPathAllocations(CheckContext& ctx) {
    if (!allocationLedgerAvailable()) return ctx.skip("this build has no allocation ledger");
    AudioPathPlan plan;
    plan.pins = describedPins(ctx);
    plan.buffers.assign(plan.pins.size(), std::vector<float>(static_cast<std::size_t>(AudioPathPlan::kSize), 0.5f));
    plan.combinations = documentedCombinations(plan.pins, 64, ctx.random());
    FixedAnswers state;
    state.pinCount = static_cast<int32_t>(plan.pins.size());

    Instance<FixedCallbacks> instance(InstancePlan::of(ctx.library()), state);
    instance.setSampleRate(44100.0f);
    instance.setBlockSize(AudioPathPlan::kSize);
    for (const PinInfo& pin : plan.pins) {
        if (pin.isStream())
            (void)instance.bindStream(pin.index, plan.buffers[static_cast<std::size_t>(pin.index)].data());
        else if (pin.isInput())
            instance.presetPin(pin.index, defaultPinValue(pin).word);
    }
    instance.open();
    if (!auditAudioPath(ctx, instance, plan)) return;

    ctx.note(std::to_string(plan.combinations.size()) +
             " pin combinations: no allocation or release in any audio call" +
             (ctx.newer() ? "" : " once the events of a first pass have warmed the instance up"));
}

// ---- opcodes.unknown / events.unknown / events.unknown-pins ----

// Renders `blocks` blocks on a fresh rig after running `disturb` on it
// right after open; returns the output bits and the requests sent during
// the disturbance.
struct Disturbed {
    std::vector<uint32_t> bits;
    std::vector<HostRequest> requests;
};

template <typename Disturb>
Disturbed renderDisturbed(CheckContext& ctx, uint64_t seed, Disturb&& disturb) {
    std::mt19937_64 random(seed);
    const int32_t size = 128;
    CheckRig rig(ctx.library(), size, 44100.0f, size, true, 500);
    const auto combinations = documentedCombinations(rig.pins(), 16, random);
    Disturbed result;
    for (int block = 0; block < 6; ++block) {
        if (!combinations.empty()) rig.apply(combinations[static_cast<std::size_t>(block) % combinations.size()]);
        rig.fillInputs(InputSignal::Random, random);
        rig.instance().host().clearRequests();
        disturb(rig, block);
        result.requests.insert(result.requests.end(), rig.instance().host().requests().begin(),
                               rig.instance().host().requests().end());
        rig.resetOutputs();
        rig.process(0, size);
        for (const int32_t pin : rig.outputStreams()) {
            const auto bits = rig.outputBits(pin, 0, size);
            result.bits.insert(result.bits.end(), bits.begin(), bits.end());
        }
    }
    return result;
}

void checkUnknownOpcodes(CheckContext& ctx) {
    const std::vector<int32_t> opcodes =
        ctx.newer() ? std::vector<int32_t>{4, 5, 7, 9, 10, 11, 13, 14, 100, -1, INT32_MAX, INT32_MIN}
                    : std::vector<int32_t>{11, 12, 13, 22, 100, -1, INT32_MAX, INT32_MIN};
    const uint64_t seed = ctx.random()();
    const Disturbed reference = renderDisturbed(ctx, seed, [](CheckRig&, int) {});
    std::vector<unsigned char> canary(256, 0xC3);
    std::string answers;
    const Disturbed disturbed = renderDisturbed(ctx, seed, [&](CheckRig& rig, int) {
        for (const int32_t opcode : opcodes) {
            const int32_t answer = rig.instance().rawDispatch(opcode, 3, 7, canary.data(), 2.5f);
            if (answer != 0 && answers.empty())
                answers = "opcode " + std::to_string(opcode) + " answered " + std::to_string(answer);
        }
    });
    ctx.expect(answers.empty(), "unknown opcodes answer 0", [&] { return answers; });
    ctx.expect(disturbed.requests.empty(), "unknown opcodes send no request", [&] {
        return std::to_string(disturbed.requests.size()) + " request(s), the first number " +
               std::to_string(disturbed.requests.front().opcode);
    });
    ctx.expect(std::all_of(canary.begin(), canary.end(), [](unsigned char b) { return b == 0xC3; }),
               "unknown opcodes leave the memory their pointer argument names alone",
               [] { return std::string("the bytes behind the pointer changed"); });
    ctx.expect(disturbed.bits == reference.bits, "unknown opcodes change nothing: the same output as without them",
               [] { return std::string("the output differs"); });
    ctx.note(std::to_string(opcodes.size()) + " unknown opcodes before each of 6 blocks");
}

void checkUnknownEvents(CheckContext& ctx) {
    const std::vector<int32_t> types = ctx.newer() ? std::vector<int32_t>{1, 3, 4, 20, 22, 99, -1, INT32_MAX}
                                                   : std::vector<int32_t>{1, 3, 4, 20, 21, 22, 99, -1, INT32_MAX};
    const uint64_t seed = ctx.random()();
    const Disturbed reference = renderDisturbed(ctx, seed, [](CheckRig&, int) {});
    const Disturbed disturbed = renderDisturbed(ctx, seed, [&](CheckRig& rig, int) {
        for (const int32_t type : types) rig.instance().rawEvent(rig.clock() + 5, type, 1, 0);
    });
    ctx.expect(disturbed.requests.empty(), "events of unknown types send no request",
               [&] { return std::to_string(disturbed.requests.size()) + " request(s)"; });
    ctx.expect(disturbed.bits == reference.bits, "events of unknown types change nothing",
               [] { return std::string("the output differs from a run without them"); });
    ctx.note(std::to_string(types.size()) + " unknown event types before each of 6 blocks");
}

void checkUnknownPinEvents(CheckContext& ctx) {
    const int32_t count = static_cast<int32_t>(describedPins(ctx).size());
    const std::vector<int32_t> targets = {count, count + 1, count + 100, -1, INT32_MAX, INT32_MIN};
    const uint64_t seed = ctx.random()();
    const Disturbed reference = renderDisturbed(ctx, seed, [](CheckRig&, int) {});
    const Disturbed disturbed = renderDisturbed(ctx, seed, [&](CheckRig& rig, int) {
        for (const int32_t target : targets)
            rig.instance().rawEvent(rig.clock(), EventPinStatus, StatusRun, static_cast<intptr_t>(target));
    });
    ctx.expect(disturbed.bits == reference.bits, "status events for pins that do not exist are ignored",
               [] { return std::string("the output differs from a run without them"); });
    ctx.note("status events for pins " + std::to_string(count) + ", " + std::to_string(count + 1) +
             ", -1, INT32_MAX... ignored");
}

}  // namespace

std::vector<CheckDefinition> commonChecks() {
    return {
        {"exports.interface", "exports exactly the interface's functions", 10, checkExports},
        {"pins.descriptions", "pin descriptions consistent; list texts parse as label=number,...", 10,
         checkPinDescriptions},
        {"opcodes.unknown", "unknown opcodes answer 0, change nothing and send nothing", 10, checkUnknownOpcodes},
        {"events.unknown", "events of unknown types change nothing and send nothing", 10, checkUnknownEvents},
        {"events.unknown-pins", "status events for pins that do not exist are ignored", 10, checkUnknownPinEvents},
        {"process.guards", "every output sample written, nothing outside touched, inputs unchanged", 15,
         withBothFences<checkGuardsFenced>},
        {"process.block-sizes", "block sizes 1 to 16384 and counts above the announced size", 15,
         withBothFences<checkBlockSizesFenced>},
        {"process.zero-count", "a count of 0 writes nothing", 10, withBothFences<checkZeroCountFenced>},
        {"process.sample-rates", "sample rates from 1000 Hz to 768 kHz", 15, withBothFences<checkSampleRatesFenced>},
        {"process.before-open", "a process call before open is harmless", 10, checkBeforeOpen},
        {"callback.null", "a whole life without a host callback", 10, checkNullCallback},
        {"heap.cycles", "1000 create/open/close lives: the plug-in keeps nothing per life", 30, checkHeapCycles},
        {"alloc.audio-path", "no allocation in process or event calls", 15, checkAudioPathAllocations},
        {"output.deterministic", "the same output twice from the same inputs", 10, checkDeterministic},
        {"output.values", "output samples finite and normal (warnings)", 10, checkOutputValues},
    };
}
