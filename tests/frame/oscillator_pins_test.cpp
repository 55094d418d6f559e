// The pins the frame creates for the oscillator class itself, seen from
// inside: which exist, which are filled, and where their values live.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "description_spy.h"
#include "oscillator_module.h"

namespace {

// The stand-in host of this file: a pin count, and a record of requests.
struct PinCountHost {
    static inline int32_t pinCount = 0;
    static inline std::vector<int32_t> requests;
    static intptr_t callback(HostBlock*, int32_t opcode, int32_t, int32_t, void*, int32_t) {
        requests.push_back(opcode);
        return opcode == GetPinCount ? pinCount : 0;
    }
};

TEST(OscillatorPins, CreatedFromTheHostsCountAndTheSevenDescriptions) {
    for (int32_t count : {0, 5, 7, 9}) {
        SCOPED_TRACE("host pin count " + std::to_string(count));
        PinCountHost::pinCount = count;
        PinCountHost::requests.clear();
        auto* module = new OscillatorModule(&PinCountHost::callback, 0);
        module->open();

        EXPECT_EQ(module->getPinCount(), count);
        EXPECT_EQ(PinCountHost::requests.front(), GetPinCount);
        for (int32_t opcode : PinCountHost::requests) EXPECT_NE(opcode, GetPinBuffer);

        for (int32_t k = 0; k < count; ++k) {
            SCOPED_TRACE("pin " + std::to_string(k));
            const Pin* pin = module->getPin(k);
            ASSERT_NE(pin, nullptr);
            if (k < OscillatorPinCount) {
                PinProperties record{};
                ASSERT_TRUE(module->getPinProperties(k, record));
                EXPECT_TRUE(pin->isAttached());
                EXPECT_EQ(pin->getIndex(), k);
                EXPECT_EQ(pin->getDatatype(), record.datatype);
                EXPECT_EQ(pin->getValueAddress(), record.variable) << "the bound member";
                EXPECT_EQ(pin->getStatus(), StatusStop);
            } else {
                EXPECT_FALSE(pin->isAttached()) << "no PinRepeat: stays empty";
                EXPECT_EQ(pin->getValueAddress(), nullptr);
            }
        }
        EXPECT_EQ(module->getPin(count), nullptr);
        EXPECT_EQ(module->getPin(-1), nullptr);

        HostBlock* block = module->getHostBlock();
        EXPECT_EQ(block->dispatcher(block, OpClose, 0, 0, nullptr, 0.0f), 1);
    }
}

TEST(OscillatorPins, OpenAsksOnePastTheCountThenTheLastPinAgain) {
    struct Case {
        int32_t count;
        std::vector<int32_t> asked;
    };
    const std::vector<Case> cases = {
        {0, {0}},
        {5, {0, 1, 2, 3, 4, 5, 4}},
        {7, {0, 1, 2, 3, 4, 5, 6, 7, 6}},
        {9, {0, 1, 2, 3, 4, 5, 6, 7, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("host pin count " + std::to_string(c.count));
        const OpenRecord record = openWithOscillatorDescriptions(c.count);
        EXPECT_EQ(record.asked, c.asked);
        EXPECT_EQ(record.requests, std::vector<int32_t>{GetPinCount}) << "no GetPinBuffer for bound pins";
        EXPECT_EQ(record.pinCount, c.count);
    }
}

}  // namespace
