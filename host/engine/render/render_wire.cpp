#include "engine/render/render_wire.h"

#include <bit>

namespace {

uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }
float floatOf(const nlohmann::json& bits) { return std::bit_cast<float>(bits.get<uint32_t>()); }

nlohmann::json valueAsJson(const PinValue& value) {
    return {{"ramp", value.ramp}, {"from", bitsOf(value.from)}, {"to", bitsOf(value.to)}, {"word", value.word}};
}

PinValue valueFromJson(const nlohmann::json& json) {
    PinValue value;
    value.ramp = json.at("ramp").get<bool>();
    value.from = floatOf(json.at("from"));
    value.to = floatOf(json.at("to"));
    value.word = json.at("word").get<int32_t>();
    return value;
}

}  // namespace

nlohmann::json renderRequestAsJson(const RenderRequest& request) {
    nlohmann::json json = {{"sampleRate", bitsOf(request.sampleRate)},
                           {"blockSize", request.blockSize},
                           {"frames", request.frames},
                           {"exact", request.exact},
                           {"initial", nlohmann::json::array()},
                           {"changes", nlohmann::json::array()},
                           {"ranges", nlohmann::json::array()}};
    for (const auto& [pin, value] : request.initial)
        json["initial"].push_back({{"pin", pin}, {"value", valueAsJson(value)}});
    for (const auto& change : request.changes)
        json["changes"].push_back({{"time", change.time}, {"pin", change.pin}, {"value", valueAsJson(change.value)}});
    for (const auto& [pin, range] : request.documentedRanges) {
        nlohmann::json entry = {{"pin", pin}};
        if (range.highest) entry["highest"] = bitsOf(*range.highest);
        if (range.lowest) entry["lowest"] = bitsOf(*range.lowest);
        json["ranges"].push_back(entry);
    }
    return json;
}

RenderRequest renderRequestFromJson(const nlohmann::json& json) {
    RenderRequest request;
    request.sampleRate = floatOf(json.at("sampleRate"));
    request.blockSize = json.at("blockSize").get<int32_t>();
    request.frames = json.at("frames").get<int64_t>();
    request.exact = json.at("exact").get<bool>();
    for (const auto& entry : json.at("initial"))
        request.initial.emplace_back(entry.at("pin").get<int32_t>(), valueFromJson(entry.at("value")));
    for (const auto& entry : json.at("changes"))
        request.changes.push_back(
            {entry.at("time").get<int64_t>(), entry.at("pin").get<int32_t>(), valueFromJson(entry.at("value"))});
    for (const auto& entry : json.at("ranges")) {
        DocumentedRange range;
        if (entry.contains("highest")) range.highest = floatOf(entry["highest"]);
        if (entry.contains("lowest")) range.lowest = floatOf(entry["lowest"]);
        request.documentedRanges[entry.at("pin").get<int32_t>()] = range;
    }
    return request;
}

nlohmann::json renderResultAsJson(const RenderResult& result) {
    nlohmann::json json = {{"channelPins", result.channelPins},
                           {"channelNames", result.channelNames},
                           {"sleepRequests", result.sleepRequests},
                           {"inputRewrites", nlohmann::json::array()},
                           {"outOfRange", nlohmann::json::array()}};
    for (const InputRewrite& r : result.inputRewrites)
        json["inputRewrites"].push_back({{"pin", r.pin},
                                         {"count", r.count},
                                         {"firstTime", r.firstTime},
                                         {"given", bitsOf(r.given)},
                                         {"rendered", bitsOf(r.rendered)}});
    for (const OutOfRange& o : result.outOfRange)
        json["outOfRange"].push_back(
            {{"pin", o.pin}, {"count", o.count}, {"firstTime", o.firstTime}, {"first", bitsOf(o.first)}});
    return json;
}

RenderResult renderResultFromJson(const nlohmann::json& json) {
    RenderResult result;
    result.channelPins = json.at("channelPins").get<std::vector<int32_t>>();
    result.channelNames = json.at("channelNames").get<std::vector<std::string>>();
    result.sleepRequests = json.at("sleepRequests").get<std::size_t>();
    for (const auto& r : json.at("inputRewrites"))
        result.inputRewrites.push_back({r.at("pin").get<int32_t>(), r.at("count").get<int64_t>(),
                                        r.at("firstTime").get<int64_t>(), floatOf(r.at("given")),
                                        floatOf(r.at("rendered"))});
    for (const auto& o : json.at("outOfRange"))
        result.outOfRange.push_back({o.at("pin").get<int32_t>(), o.at("count").get<int64_t>(),
                                     o.at("firstTime").get<int64_t>(), floatOf(o.at("first"))});
    return result;
}
