// RenderFrameReader: the reply of a bridge render read in pieces of any
// size, and every way a reply can be broken ending as a clean error.
#include "sandbox/render_frames.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>

#include "engine/render/render_wire.h"
#include "engine/exit_code.h"

namespace {

class RecordingSink final : public SampleSink {
public:
    explicit RecordingSink(std::size_t count) : channels(count) {}
    void write(const float* const* data, int32_t count) override {
        if (failAfter >= 0 && blocks >= failAfter) throw CommandError(ExitCode::OutputFailed, "disk full");
        ++blocks;
        for (std::size_t c = 0; c < channels.size(); ++c)
            channels[c].insert(channels[c].end(), data[c], data[c] + count);
    }
    void finish() override {}
    std::vector<std::vector<float>> channels;
    int blocks = 0;
    int failAfter = -1;  // throw from this block on
};

std::string frame(char tag, uint32_t length, const std::string& body = {}) {
    std::string bytes(1, tag);
    bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
    return bytes + body;
}

// A block of two channels: channel 0 counts up from `first`, channel 1 down.
std::string block(uint32_t count, float first) {
    std::string body;
    for (int c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < count; ++i) {
            const float value = c == 0 ? first + static_cast<float>(i) : -first - static_cast<float>(i);
            body.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
    return frame(kRenderFrameSamples, count, body);
}

std::string endWith(const nlohmann::json& json) {
    const std::string text = json.dump();
    return frame(kRenderFrameEnd, static_cast<uint32_t>(text.size()), text);
}

RenderResult sampleResult() {
    RenderResult result;
    result.channelPins = {3, 4};
    result.channelNames = {"Left", "Right"};
    result.sleepRequests = 2;
    result.inputRewrites = {{1, 5, 17, std::numeric_limits<float>::quiet_NaN(), 0.95f}};
    result.outOfRange = {{0, 9, 3, -std::numeric_limits<float>::infinity()}};
    return result;
}

// 10 frames in blocks of at most 4: 4 + 4 + 2.
const std::string kGood =
    block(4, 0.0f) + block(4, 4.0f) + block(2, 8.0f) + endWith({{"result", renderResultAsJson(sampleResult())}});

TEST(RenderFrameReader, AReplyInPiecesOfOneByteGivesEverySampleAndTheResult) {
    RecordingSink sink(2);
    int64_t progress = 0;
    const RenderProgress onProgress = [&progress](int64_t done, int64_t) { progress = done; };
    RenderFrameReader reader(2, 4, sink, onProgress, 10);
    for (const char byte : kGood) reader.take(&byte, 1);
    const RenderResult result = reader.result();
    ASSERT_EQ(sink.channels[0].size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(sink.channels[0][i], static_cast<float>(i));
        EXPECT_EQ(sink.channels[1][i], -static_cast<float>(i));
    }
    EXPECT_EQ(progress, 10);
    EXPECT_EQ(result.channelNames, sampleResult().channelNames);
    EXPECT_EQ(result.sleepRequests, 2u);
    ASSERT_EQ(result.inputRewrites.size(), 1u);
    // The bits travel, NaN and infinity included.
    EXPECT_EQ(std::bit_cast<uint32_t>(result.inputRewrites[0].given),
              std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(result.inputRewrites[0].rendered, 0.95f);
    ASSERT_EQ(result.outOfRange.size(), 1u);
    EXPECT_EQ(result.outOfRange[0].first, -std::numeric_limits<float>::infinity());
}

TEST(RenderFrameReader, ABrokenReplyIsACleanError) {
    const std::string end = endWith({{"result", renderResultAsJson(sampleResult())}});
    struct Case {
        const char* name;
        std::string reply;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"unknown tag", frame('Q', 4) + kGood, "malformed"},
        {"a block of no samples", frame(kRenderFrameSamples, 0) + kGood, "malformed"},
        {"a block larger than the block size", block(5, 0.0f) + block(4, 5.0f) + block(1, 9.0f) + end, "malformed"},
        {"an end that is no JSON", block(4, 0) + block(4, 4) + block(2, 8) + frame(kRenderFrameEnd, 3, "{{{"),
         "malformed"},
        {"an end without a result", block(4, 0) + block(4, 4) + block(2, 8) + endWith({{"nothing", 1}}), "malformed"},
        {"an end of a huge length", block(4, 0) + frame(kRenderFrameEnd, 0xffffffffu), "malformed"},
        {"a frame after the end", kGood + block(1, 0), "malformed"},
        {"cut in a block", kGood.substr(0, 20), "ended early"},
        {"no end", block(4, 0) + block(4, 4) + block(2, 8), "ended early"},
        {"fewer frames than asked", block(4, 0) + end, "rendered 4 of 10 frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSink sink(2);
        RenderFrameReader reader(2, 4, sink, {}, 10);
        reader.take(c.reply.data(), c.reply.size());
        try {
            (void)reader.result();
            ADD_FAILURE() << "no error";
        } catch (const CommandError& e) {
            EXPECT_EQ(e.code(), ExitCode::Internal);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(RenderFrameReader, TheBridgesErrorAndTheSinksErrorKeepTheirExitStatus) {
    {
        RecordingSink sink(2);
        RenderFrameReader reader(2, 4, sink, {}, 10);
        const std::string reply =
            block(4, 0) + endWith({{"error", {{"code", 4}, {"message", "the plug-in has no output stream pin"}}}});
        reader.take(reply.data(), reply.size());
        try {
            (void)reader.result();
            ADD_FAILURE() << "no error";
        } catch (const CommandError& e) {
            EXPECT_EQ(e.code(), ExitCode::PluginFailed);
            EXPECT_STREQ(e.what(), "the plug-in has no output stream pin");
        }
    }
    RecordingSink sink(2);
    sink.failAfter = 1;
    RenderFrameReader reader(2, 4, sink, {}, 10);
    reader.take(kGood.data(), kGood.size());
    try {
        (void)reader.result();
        ADD_FAILURE() << "no error";
    } catch (const CommandError& e) {
        EXPECT_EQ(e.code(), ExitCode::OutputFailed);
    }
    EXPECT_EQ(sink.blocks, 1);  // nothing written after the failure
}

}  // namespace
