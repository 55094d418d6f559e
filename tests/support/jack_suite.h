// JackSuite: the fixture of a suite whose cases run against one JACK server
// of the suite's own (PrivateServer: dummy driver, synchronous mode),
// started before the first case and stopped after the last. Every case
// starts with the server running, or fails naming its log.
#pragma once

#include <gtest/gtest.h>

#include "private_server.h"

class JackSuite : public ::testing::Test {
public:
    static constexpr int kRate = 48000;  // the server's sample rate
    static constexpr int kPeriod = 64;   // frames per period

protected:
    static void SetUpTestSuite() { server = new PrivateServer(kPeriod, kRate); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server->running()) << "see " << server->log(); }

    static inline PrivateServer* server = nullptr;
};
