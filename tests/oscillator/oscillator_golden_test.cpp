// Fixed scenarios rendered by the real plug-in and hashed. The digests in
// golden/render_digests.inc were taken once; the same test runs on every
// target, so matching them means the same bits everywhere. Where every phase
// step stays within [0, 2*pi), the plug-in must also match, bit for bit, the
// step-by-step rendering of LiteralOscillator.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "literal_oscillator.h"
#include "module_setup.h"
#include "signal_checks.h"

namespace {

struct Scenario {
    const char* name;
    float sampleRate;  // 0: the host never sets one (44100)
    int16_t wave;
    int16_t unison;
    float pitch;  // constant pitch, unless sweep
    bool sweep;   // pitch rises from -0.2 to 1.1 over the stretch
    float detune;
    int syncPeriod;               // 0: no sync; else a square wave, low first
    std::vector<int32_t> blocks;  // call sizes, cycled
    bool literal;                 // steps stay within [0, 2*pi): compare with LiteralOscillator
};

constexpr int32_t kTotal = 6000;

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> list = [] {
        std::vector<Scenario> s = {
            {"sine 440", 0, 1, 0, 0.5f, false, 0.0f, 0, {512}, true},
            {"saw blocks of 1000", 0, 2, 0, 0.37f, false, 0.0f, 0, {1000}, true},
            {"tri sqr odd blocks", 0, 9, 0, 0.61f, false, 0.0f, 0, {1, 7, 64, 333, 1000}, true},
            {"sweep with clamp", 0, 13, 0, 0.0f, true, 0.0f, 0, {128}, true},
            {"sync single", 0, 6, 0, 0.6f, false, 0.0f, 300, {256}, true},
            {"sync across blocks", 0, 17, 0, 0.52f, false, 0.0f, 150, {150, 75, 1}, true},
            {"unison detune 1", 0, 2, 1, 0.45f, false, 1.0f, 0, {64}, true},
            {"unison detune -3", 0, 16, 1, 0.55f, false, -3.0f, 0, {100, 37}, true},
            {"unison sync", 0, 32, 1, 0.5f, false, 2.0f, 441, {512}, true},
            {"unison sweep", 0, 12, 1, 0.0f, true, 0.5f, 0, {256}, false},  // voice steps below 0 at first
            {"48000", 48000.0f, 4, 0, 0.5f, false, 0.0f, 0, {480}, true},
            {"96000 unison", 96000.0f, 11, 1, 0.8f, false, 5.0f, 1000, {960}, true},
            {"8000 top pitch", 8000.0f, 20, 0, 0.95f, false, 0.0f, 0, {80}, false},
            {"negative voice steps", 0, 2, 1, 0.1f, false, 20.0f, 0, {256}, false},
            {"huge detune", 0, 5, 1, 0.5f, false, 5000.0f, 0, {256}, false},
        };
        for (int16_t wave = 0; wave <= 32; ++wave) {
            static char names[33][12];
            std::snprintf(names[wave], sizeof names[wave], "wave %d", wave);
            s.push_back({names[wave], 0, wave, 0, 0.55f, false, 0.0f, 0, {256}, true});
        }
        return s;
    }();
    return list;
}

const uint64_t kGoldenDigests[] = {
#include "golden/render_digests.inc"
};

// The inputs of a scenario for the whole stretch.
struct Inputs {
    std::vector<float> pitch, sync, detune;
    explicit Inputs(const Scenario& s) : pitch(kTotal), sync(kTotal), detune(kTotal, s.detune) {
        for (int32_t i = 0; i < kTotal; ++i) {
            pitch[i] = s.sweep ? -0.2f + 1.3f * static_cast<float>(i) / kTotal : s.pitch;
            sync[i] = s.syncPeriod == 0 ? 0.0f : (i % s.syncPeriod < s.syncPeriod / 2 ? -0.5f : 0.5f);
        }
    }
};

std::vector<float> renderByPlugin(const Scenario& s) {
    WavebankSetup options = moduleSetup();
    if (s.sampleRate != 0.0f) options.sampleRateBeforeOpen = s.sampleRate;
    options.wave = s.wave;
    options.unison = s.unison;
    options.length = kTotal;
    WavebankRig rig(options);
    const Inputs in(s);
    for (int32_t i = 0; i < kTotal; ++i) {
        rig.pitch[i] = in.pitch[i];
        rig.sync[i] = in.sync[i];
        rig.detune[i] = in.detune[i];
    }
    std::size_t call = 0;
    for (int32_t start = 0; start < kTotal; ++call) {
        const int32_t count = std::min(s.blocks[call % s.blocks.size()], kTotal - start);
        rig.process(start, count);
        start += count;
    }
    EXPECT_TRUE(rig.output.guardsIntact()) << s.name;
    EXPECT_TRUE(rig.output.allWritten(0, kTotal)) << s.name;
    return rig.out(0, kTotal);
}

std::vector<float> renderLiterally(const Scenario& s) {
    LiteralOscillator literal(s.sampleRate != 0.0f ? s.sampleRate : 44100.0f);
    literal.wave = s.wave;
    literal.unison = s.unison;
    const Inputs in(s);
    std::vector<float> out(kTotal);
    std::size_t call = 0;
    for (int32_t start = 0; start < kTotal; ++call) {
        const int32_t count = std::min(s.blocks[call % s.blocks.size()], kTotal - start);
        literal.render(in.pitch.data(), in.detune.data(), in.sync.data(), out.data(), start, count);
        start += count;
    }
    return out;
}

TEST(OscillatorGolden, ScenariosMatchTheirDigests) {
    ASSERT_EQ(std::size(kGoldenDigests), scenarios().size()) << "golden/render_digests.inc is out of date";
    for (std::size_t i = 0; i < scenarios().size(); ++i) {
        const Scenario& s = scenarios()[i];
        const uint64_t digest = digestOf(renderByPlugin(s));
        EXPECT_EQ(digest, kGoldenDigests[i])
            << s.name << "; now:\n    0x" << std::hex << digest << "ull,  // " << s.name;
    }
}

TEST(OscillatorGolden, PluginMatchesTheStepByStepRendering) {
    for (const Scenario& s : scenarios()) {
        if (!s.literal) continue;
        const std::vector<float> plugin = renderByPlugin(s), literal = renderLiterally(s);
        for (int32_t i = 0; i < kTotal; ++i) {
            ASSERT_EQ(bitsOf(plugin[i]), bitsOf(literal[i])) << s.name << " sample " << i;
        }
    }
}

TEST(OscillatorGolden, ConstantInputsRenderTheSameWhateverTheBlockSplit) {
    // Pitch and Detune are read once per call, but with constant inputs the
    // split must not show, sync edges on call boundaries included.
    for (const Scenario& s : scenarios()) {
        if (s.sweep) continue;
        Scenario whole = s;
        whole.blocks = {kTotal};
        Scenario split = s;
        split.blocks = {1, 149, 150, 300, 299, 2};
        EXPECT_EQ(digestOf(renderByPlugin(whole)), digestOf(renderByPlugin(split))) << s.name;
    }
}

}  // namespace
