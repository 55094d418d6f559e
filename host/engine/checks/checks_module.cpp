// Checks of the newer generation only: its two exports, its HostBlock and
// the records it fills.
#include <optional>
#include <cstring>
#include <sstream>

#include "engine/checks/check_rig.h"
#include "engine/checks/checks.h"
#include "engine/describe/pin_value.h"
#include "instance.h"
#include "module_exports.h"
#include "module_host.h"

namespace {

constexpr unsigned char kPattern = 0xA7;
constexpr intptr_t kHostData = 0x5a5a1234;

std::string hex(uintptr_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

template <typename Record>
Record patterned() {
    Record record;
    std::memset(&record, kPattern, sizeof record);
    return record;
}

template <typename Record>
bool untouched(const Record& record) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i)
        if (bytes[i] != kPattern) return false;
    return true;
}

bool bytesUntouched(const void* field, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(field);
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != kPattern) return false;
    return true;
}

// ---- module.properties ----

void checkProperties(CheckContext& ctx) {
    const ModuleExports exports = resolveModuleExports(ctx.library());
    ModuleProperties record = patterned<ModuleProperties>();
    const int32_t answer = exports.getModuleProperties(0, &record);
    ctx.expect(answer == 1, "getModuleProperties(0) answers 1", [&] { return "answered " + std::to_string(answer); });
    ctx.expect(record.interfaceVersion == kInterfaceVersion, "interfaceVersion " + std::to_string(kInterfaceVersion),
               [&] { return "interfaceVersion " + std::to_string(record.interfaceVersion); });
    const bool texts = !bytesUntouched(&record.name, sizeof record.name) && record.name != nullptr &&
                       !bytesUntouched(&record.identifier, sizeof record.identifier) && record.identifier != nullptr &&
                       !bytesUntouched(&record.about, sizeof record.about) && record.about != nullptr;
    ctx.expect(texts, "name, identifier and about filled in for index 0",
               [] { return std::string("a text pointer left unset or null"); });
    ctx.expect(bytesUntouched(&record.unnamed1, sizeof record.unnamed1) &&
                   bytesUntouched(&record.unnamed2, sizeof record.unnamed2),
               "the two unnamed words of the record left as the host put them",
               [&] { return "unnamed words " + hex(record.unnamed1) + ", " + hex(record.unnamed2); });
    ctx.note("index 0 described, interface version " + std::to_string(record.interfaceVersion));
}

// ---- module.refuses ----

void checkRefusals(CheckContext& ctx) {
    const ModuleExports exports = resolveModuleExports(ctx.library());
    for (const int32_t index : {1, 2, -1, 100, INT32_MAX, INT32_MIN}) {
        ModuleProperties record = patterned<ModuleProperties>();
        const int32_t answer = exports.getModuleProperties(index, &record);
        const std::string where = "getModuleProperties(" + std::to_string(index) + ")";
        ctx.expect(answer == 0, where + " answers 0: no module there",
                   [&] { return "answered " + std::to_string(answer); });
        ModuleProperties expected = patterned<ModuleProperties>();
        expected.interfaceVersion = kInterfaceVersion;
        ctx.expect(std::memcmp(&record, &expected, sizeof record) == 0,
                   where + " writes interfaceVersion and nothing else",
                   [&] { return std::string("other bytes of the record changed, or no interfaceVersion"); });
    }
    for (const auto& refused : std::vector<std::pair<int32_t, int32_t>>{
             {1, 1}, {-1, 1}, {INT32_MAX, 1}, {0, 0}, {0, 2}, {0, -1}, {0, INT32_MIN}}) {
        // Plain copies: lambdas may not capture structured bindings on every compiler we build with.
        const int32_t index = refused.first;
        const int32_t kind = refused.second;
        HostBlock* block = exports.makeModule(index, kind, nullptr, 0);
        if (!ctx.expect(block == nullptr, "makeModule refuses an unknown index or kind with null", [&] {
                return "makeModule(" + std::to_string(index) + ", " + std::to_string(kind) + ") made an instance";
            })) {
            if (block->magic == kHostBlockMagic && block->dispatcher != nullptr)
                block->dispatcher(block, OpClose, 0, 0, nullptr, 0.0f);
        }
    }
    ModuleHost host(ctx.library());
    const int32_t count = static_cast<int32_t>(host.describePins().size());
    host.script().pinCount = count;
    for (const bool opened : {false, true}) {
        if (opened) host.open();
        for (const int32_t index : {count, count + 1, count + 1000, -1, -1000, INT32_MAX, INT32_MIN}) {
            PinProperties record = patterned<PinProperties>();
            const bool answer = host.getPinProperties(index, record);
            const std::string where =
                "OpGetPinProperties(" + std::to_string(index) + ")" + (opened ? " after open" : " before open");
            ctx.expect(!answer, where + " answers 0 for a pin that is not described",
                       [] { return std::string("answered nonzero"); });
            ctx.expect(untouched(record), where + " leaves the host's record alone",
                       [] { return std::string("the record was written"); });
        }
    }
    ctx.note("unknown module indexes, kinds and pin indexes refused");
}

// ---- block.words ----

void checkBlockWords(CheckContext& ctx) {
    // A fixed host that keeps a block with the wrong magic to be looked at:
    // ModuleHost refuses such a block before it could be.
    ModuleHostOptions options;
    options.hostData = kHostData;
    options.keepWrongMagic = true;
    std::optional<FixedModuleHost> made;
    try {
        made.emplace(ctx.library(), FixedAnswers{}, options);
    } catch (const LoadError& e) {
        ctx.fail("makeModule(0, 1) creates an instance", e.what());
        return;
    }
    FixedModuleHost& module = *made;
    const HostBlock& block = *module.block();
    ctx.expect(block.magic == kHostBlockMagic, "magic " + hex(kHostBlockMagic),
               [&] { return "magic " + hex(block.magic); });
    ctx.expect(block.flags == 1, "flags 1", [&] { return "flags " + std::to_string(block.flags); });
    ctx.expect(block.hostData == kHostData, "hostData as passed to makeModule (" + hex(kHostData) + ")",
               [&] { return "hostData " + hex(static_cast<uintptr_t>(block.hostData)); });
    ctx.expect(block.object != nullptr, "object set", [] { return std::string("object null"); });
    ctx.expect(block.reserved0 == 0, "reserved word 0 is 0", [&] { return hex(block.reserved0); });
    ctx.expect(block.dispatcher != nullptr && block.process != nullptr && block.event != nullptr,
               "dispatcher, process and event entries set", [] { return std::string("an entry is null"); });
    for (int i = 0; i < 4; ++i)
        ctx.expect(block.reserved[i] == 0, "reserved words 32 to 47 are 0",
                   [&] { return "reserved[" + std::to_string(i) + "] = " + hex(block.reserved[i]); });
    const unsigned long requests = module.requests().total();
    ctx.expect(requests == 0, "no request to the host while makeModule creates the instance",
               [&] { return std::to_string(requests) + " request(s)"; });
    ctx.note("magic " + hex(block.magic) + ", flags, hostData, object, entries and reserved words as required");
}

// ---- block.untouched ----

void checkBlockUntouched(CheckContext& ctx) {
    std::vector<PinInfo> pins;
    Instance<RecordingHost> instance(
        InstancePlan::of(ctx.library()), HostScript{},
        [&](int32_t pin, const auto& record) { pins.push_back(makePinInfo(pin, record)); },
        InstanceOptions{.hostData = kHostData});
    BasicModuleHost<RecordingHost>& host = *instance.newerHost();
    const HostBlock first = *host.block();
    const int32_t size = 64;
    std::vector<GuardedBuffer> buffers;
    buffers.reserve(pins.size());
    for (const PinInfo& pin : pins) {
        if (!pin.isStream()) continue;
        buffers.emplace_back(static_cast<std::size_t>(size));
        buffers.back().fill(0.25f);
        (void)instance.bindStream(pin.index, buffers.back().data());
    }
    for (const PinInfo& pin : pins)
        if (pin.isInput() && !pin.isStream()) instance.presetPin(pin.index, defaultPinValue(pin).word);
    ProcessEntry process = first.process;
    std::size_t announced = 0;
    std::string step;
    const auto compare = [&](const char* after) {
        const HostBlock& now = *host.block();
        const bool same = now.magic == first.magic && now.flags == first.flags && now.hostData == first.hostData &&
                          now.object == first.object && now.reserved0 == first.reserved0 &&
                          now.dispatcher == first.dispatcher && now.event == first.event &&
                          std::memcmp(now.reserved, first.reserved, sizeof first.reserved) == 0;
        ctx.expect(same, "every word of the block but `process` stays as created (hostData included)",
                   [&] { return std::string("a word changed after ") + after; });
        const std::size_t changes = host.requests().count(ProcessFunctionChanged);
        if (now.process != process) {
            ctx.expect(changes > announced, "the process entry changes only with a ProcessFunctionChanged request",
                       [&] { return std::string("it changed silently after ") + after; });
            process = now.process;
        }
        announced = changes;
    };
    host.setSampleRate(48000.0f);
    compare("OpSetSampleRate");
    host.setBlockSize(size);
    compare("OpSetBlockSize");
    host.open();
    compare("OpOpen");
    for (const PinInfo& pin : pins)
        if (pin.isInput()) instance.changePin(pin.index, StatusRun, defaultPinValue(pin).word, 0);
    compare("the status events");
    for (int block = 0; block < 4; ++block) host.process(0, size);
    compare("process calls");
    for (const int32_t opcode : {4, 5, 7, 9, 10, 11, 12, 13, -1}) host.dispatch(opcode, 1, 2, nullptr, 3.0f);
    compare("unknown opcodes");
    host.resume();
    compare("OpResume");
    ctx.note("block words unchanged over a life");
}

// ---- records.untouched ----

void checkPinRecords(CheckContext& ctx) {
    ModuleHost host(ctx.library());
    std::size_t described = 0;
    for (int32_t index = 0; index < ModuleHost::kMaxDescribedPins; ++index) {
        PinProperties record = patterned<PinProperties>();
        if (!host.getPinProperties(index, record)) break;
        ++described;
        ctx.expect(bytesUntouched(&record.spare, sizeof record.spare), "the record's spare word left alone", [&] {
            return "pin " + std::to_string(index) + ": spare " + hex(static_cast<uint32_t>(record.spare));
        });
        ctx.expect(!bytesUntouched(&record.name, sizeof record.name) &&
                       !bytesUntouched(&record.direction, sizeof record.direction) &&
                       !bytesUntouched(&record.datatype, sizeof record.datatype),
                   "name, direction and datatype filled in",
                   [&] { return "pin " + std::to_string(index) + " left one of them as the host put it"; });
    }
    ctx.note(std::to_string(described) + " pin records: spare words untouched");
}

}  // namespace

std::vector<CheckDefinition> moduleChecks() {
    return {
        {"module.properties", "getModuleProperties(0): texts, interface version 2120, other words untouched", 10,
         checkProperties},
        {"module.refuses", "unknown module indexes, kinds and pin indexes refused, records untouched", 10,
         checkRefusals},
        {"block.words", "the HostBlock's magic and words at creation", 10, checkBlockWords},
        {"block.untouched", "hostData and the block's other words never change; process only with notice", 10,
         checkBlockUntouched},
        {"records.untouched", "pin records: the bytes the plug-in must not touch stay as they were", 10,
         checkPinRecords},
    };
}
