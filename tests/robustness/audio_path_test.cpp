// The audio path of both real plug-ins allocates nothing, takes no lock and
// calls the host only where the interface says so.
//
// Audio path: the process entry and the event entry of the newer
// generation; OpAddEvent and processEntry of the older one, which applies
// the queued events that fall inside the block and keeps their nodes for
// the next events. Every allocation and release of the program is counted
// by the allocation ledger while a call runs; the hosts here answer without
// allocating themselves.
#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <string>

#include "allocation_ledger.h"
#include "plugin_imports.h"
#include "beatdelay_rig.h"
#include "wavebank_rig.h"

namespace {

void eventCallTarget(void*) {}

}  // namespace

TEST(AudioPath, WavebankRendersWithoutAllocatingInEveryState) {
    QuietWavebankRig osc(WavebankSetup{.open = false});
    ASSERT_TRUE(osc.alive());
    osc.open();
    osc.process(0, 256);  // the first call computes the step and builds nothing new

    struct State {
        const char* name;
        int16_t wave;
        int16_t unison;
        int16_t onOff;
        float pitch;   // changing the pitch recomputes the step (the power function)
        float detune;  // NaN drives the unison phases into their recovery
        float sync;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const State states[] = {
        {"single", 1, 0, 1, 0.5f, 1.0f, 0.0f},
        {"new pitch", 1, 0, 1, 0.61f, 1.0f, 0.0f},
        {"new wave", 17, 0, 1, 0.61f, 1.0f, 0.0f},
        {"unison", 17, 1, 1, 0.3f, 1.0f, 0.0f},
        {"unison NaN detune", 5, 1, 1, 0.3f, nan, 0.0f},
        {"sync edges", 2, 1, 1, 0.4f, 1.0f, -1.0f},
        {"no row", 99, 0, 1, 0.4f, 1.0f, 0.0f},
        {"unison 2", 3, 2, 1, 0.4f, 1.0f, 0.0f},
        {"off", 3, 0, 0, 0.4f, 1.0f, 0.0f},
    };
    for (const State& s : states) {
        osc.set(PinWave, s.wave);
        osc.set(PinUnison, s.unison);
        osc.set(PinOnOff, s.onOff);
        osc.status(PinOnOff, StatusOneOff);  // picks render or the sleeping function
        osc.pitch.fill(s.pitch);
        osc.detune.fill(s.detune);
        for (std::size_t i = 0; i < osc.sync.size(); ++i) osc.sync[i] = (i % 7 == 0) ? s.sync : 0.5f;
        // Enough blocks for the sleeping function to run out and ask.
        for (int block = 0; block < 6; ++block) {
            osc.clearRequests();
            ledger::arm();
            osc.process(0, 256);
            const ledger::Counts counts = ledger::disarm();
            EXPECT_EQ(counts.allocations, 0u) << s.name;
            EXPECT_EQ(counts.releases, 0u) << s.name;
            EXPECT_TRUE(osc.requests().onlyFrom(RequestSleep)) << s.name << ": another request while rendering";
        }
        if (s.onOff != 1) {
            EXPECT_EQ(osc.requests().count(RequestSleep), 1u) << "the sleep request came";
        }
    }
}

TEST(AudioPath, WavebankTakesEventsWithoutAllocating) {
    QuietWavebankRig osc(WavebankSetup{.open = false});
    ASSERT_TRUE(osc.alive());
    osc.open();
    for (int16_t onOff : {int16_t{1}, int16_t{0}}) {
        osc.set(PinOnOff, onOff);
        for (intptr_t pin : {intptr_t{0}, intptr_t{1}, intptr_t{5}, intptr_t{6}, intptr_t{7}, intptr_t{-1}}) {
            for (int32_t status : {StatusStop, StatusOneOff, StatusRun}) {
                osc.clearRequests();
                ledger::arm();
                osc.status(pin, status);
                const ledger::Counts counts = ledger::disarm();
                EXPECT_EQ(counts.allocations + counts.releases, 0u) << "pin " << pin << " status " << status;
                EXPECT_TRUE(osc.requests().onlyFrom(GetSampleClock, SetPinStatus, ProcessFunctionChanged))
                    << "pin " << pin << " status " << status;
            }
        }
    }
    ModuleEvent data{};
    data.type = EventData;
    ModuleEvent call{};
    call.type = EventCall;
    EventCallEntry entry = &eventCallTarget;
    std::memcpy(&call.target, &entry, sizeof entry);
    ModuleEvent unknown{};
    unknown.type = 22;
    for (const ModuleEvent& e : {data, call, unknown}) {
        osc.clearRequests();
        ledger::arm();
        osc.event(e);
        const ledger::Counts counts = ledger::disarm();
        EXPECT_EQ(counts.allocations + counts.releases, 0u) << "event type " << e.type;
        EXPECT_EQ(osc.requests().total(), 0u) << "event type " << e.type;
    }
}

// Fewer events wait at once here than the instance reserves nodes for at
// open: handing them over takes no heap block, applying them frees none.
TEST(AudioPath, BeatdelayNeitherAllocatesNorFreesForItsEvents) {
    QuietBeatdelayRig tempo(BeatdelaySetup{.open = false});
    ASSERT_TRUE(tempo.alive());
    tempo.open();
    struct Block {
        const char* name;
        int due;         // events inside the block (or overdue)
        int later;       // events after it
        int32_t status;  // of the pin changes; all inputs at StatusStop lead to the sleeping function
        bool overdue;    // the due events lie before the block
        int repeats;     // blocks rendered (the sleeping function runs out after four)
    };
    const Block blocks[] = {{"no events", 0, 0, 2, false, 1},
                            {"one event", 1, 0, 2, false, 1},
                            {"many events", 12, 3, 1, false, 1},
                            {"overdue", 4, 0, 2, true, 1},
                            {"sleeping", 3, 0, 0, false, 8}};
    uint32_t clock = 1000;
    for (const Block& b : blocks) {
        for (int i = 0; i < b.due; ++i) {
            // Pins 0 to 2 in turn, and pin 9 (no such pin); data and unknown
            // events among them.
            const int32_t type = i % 5 == 3 ? legacy::EventData : (i % 5 == 4 ? 7 : legacy::EventPinStatus);
            const uint32_t time = b.overdue ? clock - 50u : clock + static_cast<uint32_t>(i * 3);
            const uint32_t pin = i % 4 == 3 ? 9u : static_cast<uint32_t>(i % 3);
            ledger::arm();
            tempo.addEvent(time, type, b.status, i, pin);
            const ledger::Counts counts = ledger::disarm();
            EXPECT_EQ(counts.allocations + counts.releases, 0u) << b.name << ": OpAddEvent";
        }
        for (int i = 0; i < b.later; ++i) {
            ledger::arm();
            tempo.addEvent(clock + 5000u + static_cast<uint32_t>(i), 0, 2, 0, 0);
            const ledger::Counts counts = ledger::disarm();
            EXPECT_EQ(counts.allocations + counts.releases, 0u) << b.name << ": OpAddEvent";
        }
        unsigned long sleepRequests = 0;
        for (int r = 0; r < b.repeats; ++r) {
            tempo.clearRequests();
            ledger::arm();
            tempo.process(0, 256);
            const ledger::Counts counts = ledger::disarm();
            clock += 256;
            EXPECT_EQ(counts.allocations, 0u) << b.name;
            EXPECT_EQ(counts.releases, 0u) << b.name;
            EXPECT_TRUE(tempo.requests().onlyFrom(legacy::SetPinStatus, legacy::ForwardPinValue, legacy::RequestSleep))
                << b.name << ": another request while rendering";
            sleepRequests += tempo.requests().count(legacy::RequestSleep);
        }
        if (b.status == legacy::StatusStop) {
            EXPECT_GT(sleepRequests, 0u) << b.name << ": the sleep request came";
        }
        if (b.later > 0) {
            EXPECT_TRUE(tempo.pending()) << b.name;
        }
        // What was left for later is applied outside the measured calls.
        tempo.answers().sampleClock = clock + 6000u;
        tempo.dispatch(legacy::OpResume);
        tempo.process(0, 1);
        clock = tempo.answers().sampleClock + 1;
    }
}

TEST(AudioPath, PluginsImportNoLockingFunction) {
    // Every way a plug-in could wait for another thread goes through one of
    // these: the thread library, C11 threads, the C++ runtime's guards of
    // local statics, and raw futexes or system calls.
    const std::regex locking(
        "^(pthread_|sem_|mtx_|cnd_|__cxa_guard_|_ZNSt5mutex|_ZNSt15recursive_mutex|"
        "__atomic_futex|_ZNSt28__atomic_futex|syscall$|futex|flock$|lockf$)");
    for (const char* path : {WAVEBANK_PATH, BEATDELAY_PATH}) {
        const std::vector<std::string> imports = importedSymbols(path);
        EXPECT_FALSE(imports.empty()) << path << ": no imports read";
        for (const std::string& name : imports)
            EXPECT_FALSE(std::regex_search(name, locking)) << path << " imports " << name;
    }
}
