// LiveEngine, the live engine that play and the LV2 wrapper embed, driven
// here on its own, as any other real-time host would: periods of any
// length (0, 1, shorter and longer than the block), timed changes of a
// list pin and a stream pin, and a control value that goes ahead of the
// period's timed changes give the offline renderer's samples bit for bit,
// in both generations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/describe/pin_value.h"
#include "engine/instance/plugin_instance.h"
#include "engine/live/live_engine.h"
#include "engine/render/renderer.h"
#include "modhost/inputs/input_pins.h"
#include "run_modhost.h"
#include "shared_library.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr uint32_t kBlock = 64;

struct Timed {
    uint32_t frame = 0;
    PinChange change;
    bool leading = false;  // handed in as a control value, after the period's timed changes
};

uint64_t differingSamples(const std::vector<float>& a, const std::vector<float>& b) {
    uint64_t differing = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        differing += std::memcmp(&a[i], &b[i], sizeof(float)) != 0 ? 1 : 0;
    return differing + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

TEST(LiveEngine, PeriodsOfAnyLengthWithTimedChangesGiveTheRenderedSamples) {
    struct Case {
        const char* file;
        const char* listPin;
        const char* streamPin;
        float level;
    };
    for (const Case& c :
         {Case{"libwavebank.so", "Wave", "Pitch", 0.42f}, Case{"libbeatdelay.so", "quantize", "BPM", 90.0f}}) {
        SCOPED_TRACE(c.file);
        const SharedLibrary library = SharedLibrary::open(pluginPath(c.file));
        std::vector<std::unique_ptr<RealtimeInstance>> instances;
        instances.push_back(RealtimeInstance::create(library));
        const std::vector<PinInfo> pins = instances.front()->pins();
        const auto list = findInputPinIndex(pins, c.listPin);
        const auto stream = findInputPinIndex(pins, c.streamPin);
        ASSERT_TRUE(list && stream);
        const std::vector<ListChoice>& choices = pins[static_cast<std::size_t>(*list)].list.choices;
        ASSERT_GE(choices.size(), 3u);
        // The periods below start at 0, 1, 38, 102, 202, 202, 402, 465, 593.
        const std::vector<uint32_t> periods = {1, 37, 64, 100, 0, 200, 63, 128, 407};
        const std::vector<Timed> changes = {
            {30, {*list, 0.0f, choices[1].value}},  {101, {*stream, c.level, 0}},
            {130, {*stream, c.level * 0.5f, 0}},    {131, {*list, 0.0f, choices[2].value}},
            {452, {*stream, c.level * 1.5f, 0}},    {402, {*list, 0.0f, choices[0].value}, true},
            {700, {*list, 0.0f, choices[2].value}}, {700, {*stream, c.level, 0}},
        };
        uint32_t frames = 0;
        for (const uint32_t period : periods) frames += period;

        // Live, with every stream output written into one long buffer.
        LiveEngine engine(std::move(instances), kBlock);
        std::vector<int32_t> outputPins;
        std::vector<std::vector<float>> live;
        for (const PinInfo& pin : pins) {
            if (pin.isStream() && pin.isInput()) {
                ASSERT_TRUE(engine.addStreamInput(pin.index, defaultPinValue(pin).from));
            }
            if (pin.isStream() && pin.isOutput()) {
                outputPins.push_back(pin.index);
                live.emplace_back(frames, 0.0f);
            }
        }
        for (std::size_t o = 0; o < outputPins.size(); ++o)
            ASSERT_TRUE(engine.bindOutput(0, outputPins[o], live[o].data()));
        engine.setSampleRate(kRate);
        engine.setBlockSize(static_cast<int32_t>(kBlock));
        std::vector<StartValue> start;
        for (const PinInfo& pin : pins)
            if (pin.isInput()) start.push_back({pin.index, defaultPinValue(pin).word, pin.isStream()});
        engine.open(start);
        uint32_t at = 0;
        for (const uint32_t period : periods) {
            for (const Timed& timed : changes)
                if (!timed.leading && period > 0 && timed.frame >= at && timed.frame < at + period) {
                    ASSERT_TRUE(engine.addChange(timed.frame - at, timed.change));
                }
            for (const Timed& timed : changes)
                if (timed.leading && period > 0 && timed.frame == at) {
                    ASSERT_TRUE(engine.addLeadingChange(timed.change));
                }
            for (std::size_t o = 0; o < outputPins.size(); ++o) engine.setOutput(0, outputPins[o], live[o].data() + at);
            engine.run(period);
            at += period;
        }
        engine.closeAll();

        // Offline: the same changes at the same samples.
        const auto offline = PluginInstance::create(library);
        RenderRequest request;
        request.sampleRate = kRate;
        request.blockSize = static_cast<int32_t>(kBlock);
        request.frames = frames;
        request.exact = true;
        std::vector<Timed> byTime = changes;
        std::stable_sort(byTime.begin(), byTime.end(),
                         [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
        for (const Timed& timed : byTime) {
            PinValue value;
            value.from = value.to = timed.change.level;
            value.word = timed.change.word;
            request.changes.push_back({timed.frame, timed.change.pin, value});
        }
        const RenderResult rendered = renderTimeline(*offline, request);
        ASSERT_EQ(rendered.channels.size(), live.size());
        for (std::size_t o = 0; o < live.size(); ++o)
            EXPECT_EQ(differingSamples(live[o], rendered.channels[o]), 0u)
                << "output " << rendered.channelNames[o] << ", of " << frames << " samples";
    }
}

// A host that hands the engine the same buffers period after period (as
// the LV2 wrapper's hosts and JACK mostly do) and copies each period out:
// the quiet periods that go straight to the instances, between periods
// that move an output to the host's other buffer, split a period in blocks
// or carry a change, give the offline renderer's samples bit for bit. The
// period after a moved buffer, after a period in blocks and after a
// change, each rendered as the one before it, would write into the old
// buffer or read a stale level.
TEST(LiveEngine, QuietPeriodsInTheHostsBuffersGiveTheRenderedSamples) {
    struct Period {
        uint32_t frames;
        bool other;               // the outputs in the host's second buffers
        int32_t changeAt = -1;    // a change of the case's pin at this frame
        bool listChange = false;  // of the list pin (else the stream pin)
    };
    // Starting at 0, 64, 128, 160, 224, 288, 352, 416, 516, 580, 644.
    const std::vector<Period> periods = {{64, false}, {64, false, 20}, {32, false},  {64, false}, {64, true},
                                         {64, true},  {64, false},     {100, false}, {64, false}, {64, false, 10, true},
                                         {64, false}};
    struct Case {
        const char* file;
        const char* listPin;
        const char* streamPin;
        float level;
    };
    for (const Case& c :
         {Case{"libwavebank.so", "Wave", "Pitch", 0.42f}, Case{"libbeatdelay.so", "quantize", "BPM", 90.0f}}) {
        SCOPED_TRACE(c.file);
        const SharedLibrary library = SharedLibrary::open(pluginPath(c.file));
        std::vector<std::unique_ptr<RealtimeInstance>> instances;
        instances.push_back(RealtimeInstance::create(library));
        const std::vector<PinInfo> pins = instances.front()->pins();
        const auto list = findInputPinIndex(pins, c.listPin);
        const auto stream = findInputPinIndex(pins, c.streamPin);
        ASSERT_TRUE(list && stream);
        const std::vector<ListChoice>& choices = pins[static_cast<std::size_t>(*list)].list.choices;
        ASSERT_GE(choices.size(), 2u);
        uint32_t frames = 0;
        for (const Period& period : periods) frames += period.frames;

        LiveEngine engine(std::move(instances), kBlock);
        std::vector<int32_t> outputPins;
        for (const PinInfo& pin : pins) {
            if (pin.isStream() && pin.isInput()) {
                ASSERT_TRUE(engine.addStreamInput(pin.index, defaultPinValue(pin).from));
            }
            if (pin.isStream() && pin.isOutput()) outputPins.push_back(pin.index);
        }
        // Two buffers an output, each long enough for the longest period.
        std::vector<std::vector<float>> hostBuffers(2 * outputPins.size(), std::vector<float>(128, 0.0f));
        std::vector<std::vector<float>> live(outputPins.size());
        for (std::size_t o = 0; o < outputPins.size(); ++o)
            ASSERT_TRUE(engine.bindOutput(0, outputPins[o], hostBuffers[2 * o].data()));
        engine.setSampleRate(kRate);
        engine.setBlockSize(static_cast<int32_t>(kBlock));
        std::vector<StartValue> start;
        for (const PinInfo& pin : pins)
            if (pin.isInput()) start.push_back({pin.index, defaultPinValue(pin).word, pin.isStream()});
        engine.open(start);
        std::vector<Timed> changes;
        uint32_t at = 0;
        for (const Period& period : periods) {
            if (period.changeAt >= 0) {
                const PinChange change =
                    period.listChange ? PinChange{*list, 0.0f, choices[1].value} : PinChange{*stream, c.level, 0};
                ASSERT_TRUE(engine.addChange(static_cast<uint32_t>(period.changeAt), change));
                changes.push_back({at + static_cast<uint32_t>(period.changeAt), change});
            }
            for (std::size_t o = 0; o < outputPins.size(); ++o)
                engine.setOutput(0, outputPins[o], hostBuffers[2 * o + (period.other ? 1 : 0)].data());
            engine.run(period.frames);
            for (std::size_t o = 0; o < outputPins.size(); ++o) {
                std::vector<float>& buffer = hostBuffers[2 * o + (period.other ? 1 : 0)];
                live[o].insert(live[o].end(), buffer.begin(), buffer.begin() + period.frames);
                std::fill(buffer.begin(), buffer.end(), -1.0f);  // what the next period must overwrite
            }
            at += period.frames;
        }
        engine.closeAll();

        const auto offline = PluginInstance::create(library);
        RenderRequest request;
        request.sampleRate = kRate;
        request.blockSize = static_cast<int32_t>(kBlock);
        request.frames = frames;
        request.exact = true;
        for (const Timed& timed : changes) {
            PinValue value;
            value.from = value.to = timed.change.level;
            value.word = timed.change.word;
            request.changes.push_back({timed.frame, timed.change.pin, value});
        }
        const RenderResult rendered = renderTimeline(*offline, request);
        ASSERT_EQ(rendered.channels.size(), live.size());
        for (std::size_t o = 0; o < live.size(); ++o)
            EXPECT_EQ(differingSamples(live[o], rendered.channels[o]), 0u)
                << "output " << rendered.channelNames[o] << ", of " << frames << " samples";
    }
}

}  // namespace
