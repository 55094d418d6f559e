#include "engine/against/against_renders.h"

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>

#include "engine/checks/check_rig.h"
#include "engine/instance/plugin_instance.h"
#include "engine/render/renderer.h"
#include "shared_library.h"

namespace {

using nlohmann::json;

constexpr std::size_t kCombinations = 64;

struct Scenario {
    std::string name;
    std::string pins;
    RenderRequest request;
};

std::vector<float> randomSignal(uint64_t seed, int64_t frames) {
    std::mt19937_64 random(seed);
    std::vector<float> signal(static_cast<std::size_t>(frames));
    for (float& sample : signal)
        sample = static_cast<float>(static_cast<double>(random() >> 11) * 0x1.0p-53 * 2.0 - 1.0);
    return signal;
}

std::vector<Scenario> scenariosFor(const std::vector<PinInfo>& pins) {
    std::mt19937_64 random(20261224);
    const std::vector<PinCombination> combinations = documentedCombinations(pins, kCombinations, random);
    const auto base = [&](const PinCombination& combination, float rate, int32_t block) {
        RenderRequest request;
        request.sampleRate = rate;
        request.blockSize = block;
        request.frames = kAgainstFrames;
        for (const auto& [pin, word] : combination) {
            PinValue value;
            value.word = word;
            request.initial.emplace_back(pin, value);
        }
        return request;
    };
    std::vector<Scenario> scenarios;
    const struct {
        const char* name;
        int kind;  // 0 defaults, 1 ramp, 2 random
    } signals[] = {{"stream inputs at their defaults", 0},
                   {"stream inputs ramping -1 to 1", 1},
                   {"stream inputs a fixed random signal", 2}};
    for (const auto& signal : signals) {
        for (const PinCombination& combination : combinations) {
            Scenario scenario{std::string(signal.name) + ", 44100 Hz, blocks of 256",
                              describeCombination(pins, combination), base(combination, 44100.0f, 256)};
            uint64_t seed = 1;
            for (const PinInfo& pin : pins) {
                if (!pin.isInput() || !pin.isStream()) continue;
                if (signal.kind == 1) {
                    PinValue ramp;
                    ramp.ramp = true;
                    ramp.from = -1.0f;
                    ramp.to = 1.0f;
                    scenario.request.initial.emplace_back(pin.index, ramp);
                } else if (signal.kind == 2) {
                    scenario.request.signals[pin.index] = randomSignal(seed++, kAgainstFrames);
                }
            }
            scenarios.push_back(std::move(scenario));
        }
    }
    const auto withRandomInputs = [&](Scenario scenario) {
        uint64_t seed = 100;
        for (const PinInfo& pin : pins)
            if (pin.isInput() && pin.isStream())
                scenario.request.signals[pin.index] = randomSignal(seed++, kAgainstFrames);
        return scenario;
    };
    const PinCombination first = combinations.empty() ? PinCombination{} : combinations.front();
    for (const auto& [rate, block] : {std::pair{48000.0f, 1}, {96000.0f, 7}, {22050.0f, 1000}, {768000.0f, 64}}) {
        std::ostringstream name;
        name << "a fixed random signal, " << rate << " Hz, blocks of " << block;
        scenarios.push_back(withRandomInputs({name.str(), describeCombination(pins, first), base(first, rate, block)}));
    }
    // Every settable input stepping through its values, one change every
    // 97 samples, pin after pin.
    Scenario steps = withRandomInputs(
        {"every list and flag input stepping through its values every 97 samples, 44100 Hz, blocks of 256",
         describeCombination(pins, first), base(first, 44100.0f, 256)});
    int64_t at = 61;
    for (const PinCombination& combination : combinations) {
        for (const auto& [pin, word] : combination) {
            if (at >= kAgainstFrames) break;
            PinValue value;
            value.word = word;
            steps.request.changes.push_back({at, pin, value});
            at += 97;
        }
    }
    scenarios.push_back(std::move(steps));
    return scenarios;
}

// What a library describes, for comparing two builds.
json describe(const std::vector<PinInfo>& pins) {
    json list = json::array();
    for (const PinInfo& pin : pins)
        list.push_back({{"name", pin.name},
                        {"direction", pin.direction},
                        {"datatype", pin.datatype},
                        {"default", pin.defaultText.value_or("")},
                        {"list", pin.listText.value_or("")}});
    return list;
}

}  // namespace

void renderAgainstScenarios(const std::string& path, const std::function<void(const std::string&)>& write) {
    const SharedLibrary library = SharedLibrary::open(path);
    const std::vector<PinInfo> pins = PluginInstance::create(library)->pins();
    json answer{{"pins", describe(pins)}, {"scenarios", json::array()}};
    for (const Scenario& scenario : scenariosFor(pins)) {
        write("P " + scenario.name + " | " + scenario.pins + "\n");
        std::unique_ptr<PluginInstance> instance = PluginInstance::create(library);
        const RenderResult result = renderTimeline(*instance, scenario.request);
        json outputs = json::array();
        for (std::size_t c = 0; c < result.channels.size(); ++c) {
            std::vector<uint32_t> bits(result.channels[c].size());
            std::memcpy(bits.data(), result.channels[c].data(), bits.size() * sizeof(float));
            outputs.push_back({{"name", result.channelNames[c]}, {"bits", bits}});
        }
        answer["scenarios"].push_back({{"name", scenario.name}, {"pins", scenario.pins}, {"outputs", outputs}});
    }
    const std::vector<uint8_t> cbor = json::to_cbor(answer);
    write("R\n" + std::string(cbor.begin(), cbor.end()));
}
