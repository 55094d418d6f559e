// The fixed callback policy of the instance hosts against the probe
// plug-ins of both generations: answers from the table, requests counted by
// number, each instance answering to its own host, requests of no instance
// counted as stray; and a block with the wrong magic kept to be looked at.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "fixture_paths.h"
#include "host_probe_protocol.h"
#include "legacy_module_host.h"
#include "load_error.h"
#include "module_host.h"

namespace {

intptr_t probeAnswer(FixedModuleHost& host, int32_t which) {
    intptr_t answer = -1;
    EXPECT_EQ(host.dispatch(kProbeAnswer, which, 0, &answer), 1);
    return answer;
}

TEST(FixedModuleHost, AnswersFromTheTableAndCountsRequestsByNumber) {
    std::vector<float> unbound(8);
    FixedAnswers answers;
    answers.pinCount = 5;
    answers.sampleClock = 0xFFFFFFF0u;
    answers.pinBuffers[4] = unbound.data();
    FixedModuleHost host(fixture::probe, answers, ModuleHostOptions{.hostData = 1});
    // The probe's request while makeModule runs belongs to the host creating.
    EXPECT_EQ(host.requests().count(RequestSleep), 1u);
    host.clearRequests();
    ASSERT_EQ(host.open(), 0);
    EXPECT_EQ(host.requests().count(GetPinCount), 1u);
    EXPECT_EQ(host.requests().count(GetSampleClock), 1u);
    EXPECT_EQ(host.requests().count(GetPinBuffer), 1u);
    EXPECT_EQ(host.requests().total(), 5u);
    EXPECT_TRUE(
        host.requests().onlyFrom(GetPinCount, GetSampleClock, GetPinBuffer, SetPinStatus, ProcessFunctionChanged));
    EXPECT_FALSE(host.requests().onlyFrom(GetPinCount));
    EXPECT_EQ(host.requests().notFrom(GetPinCount, GetSampleClock, GetPinBuffer), 2u);
    EXPECT_EQ(probeAnswer(host, 0), 5);
    EXPECT_EQ(static_cast<uint32_t>(probeAnswer(host, 1)), 0xFFFFFFF0u);
    EXPECT_EQ(probeAnswer(host, 2), reinterpret_cast<intptr_t>(unbound.data()));
    host.answers().pinCount = 9;  // read at every request: the next open sees it
    host.open();
    EXPECT_EQ(probeAnswer(host, 0), 9);
}

TEST(FixedModuleHost, EachInstanceAnswersToItsOwnHostAndStraysAnswer0) {
    const SharedLibrary library = SharedLibrary::open(fixture::probe);
    FixedAnswers five, nine;
    five.pinCount = 5;
    nine.pinCount = 9;
    FixedModuleHost a(library, five);
    FixedModuleHost b(library, nine);
    a.open();
    b.open();
    EXPECT_EQ(probeAnswer(a, 0), 5);
    EXPECT_EQ(probeAnswer(b, 0), 9);
    EXPECT_EQ(a.dispatch(kProbeLiveInstances), 2);
    const unsigned long strayBefore = FixedCallbacks::strayRequests();
    a.clearRequests();
    EXPECT_EQ(a.dispatch(kProbeStrayRequest), 0);
    EXPECT_EQ(a.requests().total(), 0u);
    EXPECT_EQ(FixedCallbacks::strayRequests(), strayBefore + 1);
    a.close();
    EXPECT_THROW(a.process(0, 1), std::logic_error);
    EXPECT_EQ(b.dispatch(kProbeLiveInstances), 1);
}

// A rule sees every request with the block it names and the table's answer,
// and its answer is the one sent; the request is counted all the same.
TEST(FixedModuleHost, ARequestRuleSeesEachRequestAndGivesTheAnswer) {
    struct Seen {
        const void* block = nullptr;
        int pinCountRequests = 0;
        intptr_t tableAnswer = 0;
    } seen;
    FixedAnswers answers;
    answers.pinCount = 5;
    answers.rule.context = &seen;
    answers.rule.decide = [](void* context, const void* block, int32_t opcode, int32_t, intptr_t table) noexcept {
        Seen& s = *static_cast<Seen*>(context);
        if (opcode != GetPinCount) return table;
        s.block = block;
        s.tableAnswer = table;
        ++s.pinCountRequests;
        return intptr_t{11};
    };
    FixedModuleHost host(fixture::probe, answers);
    host.open();
    EXPECT_EQ(seen.pinCountRequests, 1);
    EXPECT_EQ(seen.block, host.block());
    EXPECT_EQ(seen.tableAnswer, 5);
    EXPECT_EQ(probeAnswer(host, 0), 11);
    EXPECT_EQ(host.requests().count(GetPinCount), 1u);
}

// A host asking for a module that may not exist: null is "none", not an error.
TEST(FixedModuleHost, AcceptNullLeavesTheHostWithoutAnInstance) {
    EXPECT_THROW(FixedModuleHost(fixture::probe, FixedAnswers{}, ModuleHostOptions{.index = 3}), LoadError);
    FixedModuleHost none(fixture::probe, FixedAnswers{}, ModuleHostOptions{.index = 3, .acceptNull = true});
    EXPECT_FALSE(none.alive());
    EXPECT_THROW(none.process(0, 1), std::logic_error);
    FixedModuleHost made(fixture::probe, FixedAnswers{}, ModuleHostOptions{.acceptNull = true});
    EXPECT_TRUE(made.alive());
}

TEST(FixedLegacyModuleHost, MainAndOpenAreAnsweredFromTheTable) {
    FixedAnswers answers;
    answers.sampleClock = 4000;
    answers.pinCount = 3;
    FixedLegacyModuleHost host(fixture::legacyProbe, answers);
    ASSERT_NE(host.block(), nullptr);
    EXPECT_EQ(host.requests().count(legacy::GetSampleClock), 1u);  // asked inside main
    host.open();
    EXPECT_EQ(host.requests().count(legacy::GetPinCount), 1u);
    EXPECT_EQ(host.requests().count(legacy::GetSampleClock), 2u);
    EXPECT_EQ(host.requests().total(), 3u);
}

TEST(FixedHosts, ABlockWithTheWrongMagicIsRefusedOrKeptToBeLookedAt) {
    EXPECT_THROW(FixedModuleHost(fixture::wrongMagic, FixedAnswers{}), LoadError);
    const SharedLibrary module = SharedLibrary::open(fixture::wrongMagic);
    FixedModuleHost kept(module, FixedAnswers{}, ModuleHostOptions{.keepWrongMagic = true});
    ASSERT_NE(kept.block(), nullptr);
    EXPECT_TRUE(kept.untrusted());
    EXPECT_NE(kept.block()->magic, kHostBlockMagic);
    EXPECT_THROW(kept.open(), std::logic_error);  // none of its entries is called

    const SharedLibrary legacyModule = SharedLibrary::open(fixture::legacyWrongMagic);
    EXPECT_THROW(FixedLegacyModuleHost(legacyModule, FixedAnswers{}), LoadError);
    FixedLegacyModuleHost legacyKept(legacyModule, resolveLegacyMain(legacyModule), FixedAnswers{}, Callback::Recording,
                                     true);
    EXPECT_TRUE(legacyKept.untrusted());
    EXPECT_NE(legacyKept.block()->magic, kLegacyHostBlockMagic);
}

}  // namespace
