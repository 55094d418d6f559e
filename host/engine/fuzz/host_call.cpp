#include "engine/fuzz/host_call.h"

#include <sstream>

namespace {

const char* kindName(CallKind kind) {
    switch (kind) {
    case CallKind::SetSampleRate: return "SetSampleRate";
    case CallKind::SetBlockSize: return "SetBlockSize";
    case CallKind::Preset: return "Preset";
    case CallKind::Open: return "Open";
    case CallKind::PinChange: return "PinChange";
    case CallKind::FillInputs: return "FillInputs";
    case CallKind::Process: return "Process";
    case CallKind::Resume: return "Resume";
    case CallKind::GetPinProperties: return "GetPinProperties";
    case CallKind::DescribeModule: return "DescribeModule";
    case CallKind::NoPendingEvents: return "NoPendingEvents";
    case CallKind::Close: return "Close";
    }
    return "?";
}

std::string pinName(const std::vector<PinInfo>& pins, int32_t pin) {
    if (pin >= 0 && static_cast<std::size_t>(pin) < pins.size())
        return "\"" + pins[static_cast<std::size_t>(pin)].name + "\"";
    return "pin " + std::to_string(pin);
}

}  // namespace

std::string describeCall(const HostCall& call, const std::vector<PinInfo>& pins) {
    std::ostringstream text;
    text << kindName(call.kind);
    switch (call.kind) {
    case CallKind::SetSampleRate: text << " " << call.real << " Hz"; break;
    case CallKind::SetBlockSize: text << " " << call.count; break;
    case CallKind::Preset: text << " " << pinName(pins, call.pin) << " = " << call.value; break;
    case CallKind::PinChange:
        text << " " << pinName(pins, call.pin) << " status " << call.status << " value " << call.value << " at clock+"
             << call.offset;
        break;
    case CallKind::FillInputs: text << " (signal seed " << call.seed << ")"; break;
    case CallKind::Process: text << " start " << call.start << " count " << call.count; break;
    case CallKind::GetPinProperties: text << " " << call.pin; break;
    default: break;
    }
    return text.str();
}

nlohmann::json toJson(const FuzzCase& fuzzCase) {
    nlohmann::json calls = nlohmann::json::array();
    for (const HostCall& c : fuzzCase.calls)
        calls.push_back(
            {static_cast<int>(c.kind), c.pin, c.value, c.status, c.start, c.count, c.offset, c.real, c.seed});
    return {{"seed", fuzzCase.seed},
            {"buffer_size", fuzzCase.bufferSize},
            {"fence_at_start", fuzzCase.fenceAtStart},
            {"calls", calls}};
}

FuzzCase fuzzCaseFromJson(const nlohmann::json& json) {
    FuzzCase fuzzCase;
    fuzzCase.seed = json.at("seed").get<uint64_t>();
    fuzzCase.bufferSize = json.at("buffer_size").get<int32_t>();
    fuzzCase.fenceAtStart = json.at("fence_at_start").get<bool>();
    for (const auto& c : json.at("calls")) {
        HostCall call;
        call.kind = static_cast<CallKind>(c.at(0).get<int>());
        call.pin = c.at(1).get<int32_t>();
        call.value = c.at(2).get<int32_t>();
        call.status = c.at(3).get<int32_t>();
        call.start = c.at(4).get<int32_t>();
        call.count = c.at(5).get<int32_t>();
        call.offset = c.at(6).get<uint32_t>();
        call.real = c.at(7).get<float>();
        call.seed = c.at(8).get<uint64_t>();
        fuzzCase.calls.push_back(call);
    }
    return fuzzCase;
}
