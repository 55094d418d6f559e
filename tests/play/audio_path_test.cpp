// The audio thread of modhost play allocates nothing. The engine runs here,
// in the test's own process, on a private server, and every allocator call
// made on JACK's audio thread of that client is counted while MIDI notes,
// controller changes, queued pin changes and port connections come and go.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "modhost/inputs/input_pins.h"
#include "modhost/play/jack_client.h"
#include "midi_sender.h"
#include "modhost/play/play_engine.h"
#include "private_server.h"
#include "engine/live/realtime_instance.h"
#include "run_modhost.h"
#include "shared_library.h"
#include "thread_allocations.h"

namespace {

// Two pin changes that the audio thread itself queues by turns, one before
// every period, so that every period carries exactly one.
struct ChangeEveryPeriod {
    PinChange changes[2];
    uint64_t posted = 0;   // audio thread only
    uint64_t refused = 0;  // audio thread only
};

struct CountedEngine;
int countingProcess(jack_nframes_t frames, void* counted) noexcept;

// An engine of `count` instances with a port per stream pin and a MIDI
// input, counted on its audio thread.
struct CountedEngine {
    CountedEngine(const SharedLibrary& library, int count, const std::vector<std::string>& controllers,
                  ChangeEveryPeriod* everyPeriod = nullptr)
        : client("engine"), changeEveryPeriod(everyPeriod) {
        std::vector<std::unique_ptr<RealtimeInstance>> instances;
        for (int i = 0; i < count; ++i) instances.push_back(RealtimeInstance::create(library));
        const std::vector<PinInfo> pins = instances.front()->pins();
        PlayPorts ports;
        for (const PinInfo& pin : pins) {
            if (!pin.isStream()) continue;
            if (pin.isInput()) ports.inputs.emplace_back(pin.index, client.addAudioInput(pin.name));
            if (pin.isOutput()) ports.outputs.emplace_back(pin.index, client.addAudioOutput(pin.name));
        }
        ports.midi = client.addMidiInput("midi_in");
        PlaySetup setup;
        setup.pitchPin = findInputPinIndex(pins, "Pitch");
        for (const std::string& text : controllers) setup.controllers.push_back(parseControllerSetting(text, pins));
        engine = std::make_unique<PlayEngine>(client.get(), std::move(instances), setup, ports);
        engine->start(client.sampleRate(), client.bufferSize());
        client.onProcess(&countingProcess, this);
        client.activate();
    }
    ~CountedEngine() {
        client.deactivate();
        engine->closeAll();
    }
    JackClient client;
    std::unique_ptr<PlayEngine> engine;
    // When set, the audio thread is the queue's only producer: the test
    // posts nothing itself then.
    ChangeEveryPeriod* changeEveryPeriod;
};

// Queuing the period's change is the control thread's work in play, done
// here on the audio thread before the count starts; the queue allocates
// nothing either way.
int countingProcess(jack_nframes_t frames, void* counted) noexcept {
    auto& self = *static_cast<CountedEngine*>(counted);
    if (ChangeEveryPeriod* every = self.changeEveryPeriod) {
        if (self.engine->post(every->changes[every->posted % 2]))
            ++every->posted;
        else
            ++every->refused;
    }
    countThreadAllocations(1);
    const int result = PlayEngine::processEntry(frames, self.engine.get());
    countThreadAllocations(0);
    return result;
}

void waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(PlayAudioPath, AllocatesNothingWhileNotesChangesAndPatchesComeAndGo) {
    PrivateServer server(64);
    ASSERT_TRUE(server.running()) << "see " << server.log();
    const SharedLibrary library = SharedLibrary::open(pluginPath("libwavebank.so"));
    const unsigned long allocationsBefore = countedAllocations(), freesBefore = countedFrees();
    {
        CountedEngine counted(library, 4, {"1=Wave", "2=Unison", "3=Detune"});
        MidiSender sender("keys");
        ASSERT_TRUE(sender.ok());
        ASSERT_TRUE(sender.connectTo("engine:midi_in"));
        const uint32_t base = jack_frame_time(counted.client.get()) + 4800;
        std::vector<TimedMidi> messages;
        for (uint32_t k = 0; k < 40; ++k) {
            const uint32_t frame = base + k * 700 + (k * 13) % 64;
            const auto note = static_cast<uint8_t>(48 + (k * 5) % 36);
            if (k % 4 == 3)
                messages.push_back({frame, {0xB0, static_cast<uint8_t>(1 + k % 3), static_cast<uint8_t>(k * 3)}});
            else
                messages.push_back({frame, {static_cast<uint8_t>(k % 2 == 0 ? 0x90 : 0x80), note, 100}});
        }
        sender.send(messages);
        // Meanwhile: pin changes through the queue, and a signal patched into
        // Pitch and taken away again.
        const int32_t wave = *findInputPinIndex(counted.engine->pins(), "Wave");
        const int32_t detune = *findInputPinIndex(counted.engine->pins(), "Detune");
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 10; ++i) {
                EXPECT_TRUE(counted.engine->post({wave, 0.0f, i % 4}));
                EXPECT_TRUE(counted.engine->post({detune, 0.1f * static_cast<float>(i), 0}));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_EQ(jack_connect(counted.client.get(), "system:capture_1", "engine:Pitch"), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(jack_disconnect(counted.client.get(), "system:capture_1", "engine:Pitch"), 0);
        }
        waitUntil([&] { return sender.sent() == messages.size(); });
        EXPECT_EQ(sender.sent(), messages.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const PlayCounters counters = counted.engine->counters();
        EXPECT_GT(counters.cycles, 100u);
        EXPECT_EQ(counters.midiEvents, messages.size());
        EXPECT_EQ(counters.droppedChanges, 0u);
    }
    EXPECT_EQ(countedAllocations() - allocationsBefore, 0u) << "allocations on the audio thread";
    EXPECT_EQ(countedFrees() - freesBefore, 0u) << "releases on the audio thread";
}

// A pin change every period, a list pin and a stream pin by turns, for
// both generations: the older one hands each to its instances as a
// time-stamped event, which its frame keeps in a node it reserved at open
// and reuses. No period allocates or frees on the audio thread.
TEST(PlayAudioPath, APinChangeEveryPeriodAllocatesNothingInEitherGeneration) {
    struct Case {
        const char* file;
        const char* listPin;
        const char* streamPin;
    };
    for (const Case& c : {Case{"libwavebank.so", "Wave", "Pitch"}, Case{"libbeatdelay.so", "quantize", "BPM"}}) {
        SCOPED_TRACE(c.file);
        PrivateServer server(64);
        ASSERT_TRUE(server.running()) << "see " << server.log();
        const SharedLibrary library = SharedLibrary::open(pluginPath(c.file));
        const unsigned long allocationsBefore = countedAllocations(), freesBefore = countedFrees();
        ChangeEveryPeriod every;
        uint64_t cycles = 0, dropped = 0;
        {
            const auto instance = RealtimeInstance::create(library);
            const auto list = findInputPinIndex(instance->pins(), c.listPin);
            const auto stream = findInputPinIndex(instance->pins(), c.streamPin);
            ASSERT_TRUE(list && stream);
            every.changes[0] = PinChange{*list, 0.0f, 2};
            every.changes[1] = PinChange{*stream, 0.25f, 0};
            CountedEngine counted(library, 3, {}, &every);
            waitUntil([&] { return counted.engine->counters().cycles > 500; });
            cycles = counted.engine->counters().cycles;
            dropped = counted.engine->counters().droppedChanges;
        }
        EXPECT_GT(cycles, 500u);
        EXPECT_GE(every.posted + 1, cycles) << "a change queued before every period";
        EXPECT_EQ(every.refused, 0u);
        EXPECT_EQ(dropped, 0u);
        const unsigned long allocations = countedAllocations() - allocationsBefore;
        const unsigned long frees = countedFrees() - freesBefore;
        EXPECT_EQ(allocations, 0u) << "allocations on the audio thread in " << cycles << " periods with "
                                   << every.posted << " changes";
        EXPECT_EQ(frees, 0u) << "releases on the audio thread in " << cycles << " periods with " << every.posted
                             << " changes";
    }
}

// Periods without a change allocate nothing there either.
TEST(PlayAudioPath, OlderGenerationAllocatesNothingWithoutChanges) {
    PrivateServer server(64);
    ASSERT_TRUE(server.running()) << "see " << server.log();
    const SharedLibrary library = SharedLibrary::open(pluginPath("libbeatdelay.so"));
    const unsigned long allocationsBefore = countedAllocations();
    {
        CountedEngine counted(library, 3, {});
        waitUntil([&] { return counted.engine->counters().cycles > 200; });
        EXPECT_GT(counted.engine->counters().cycles, 200u);
    }
    EXPECT_EQ(countedAllocations() - allocationsBefore, 0u) << "allocations on the audio thread";
}

// The counter sees what it is to see: an allocation on a counting thread
// and none on another. Called through volatile pointers, which the
// compiler cannot leave out as it may leave out a new and delete pair.
TEST(PlayAudioPath, TheCounterCountsTheCountingThreadOnly) {
    void* (*volatile allocate)(std::size_t) = std::malloc;
    void (*volatile release)(void*) = std::free;
    const unsigned long before = countedAllocations(), freesBefore = countedFrees();
    std::thread other([&] {
        countThreadAllocations(0);
        release(allocate(64));
    });
    countThreadAllocations(1);
    other.join();
    void* kept = allocate(64);
    release(kept);
    countThreadAllocations(0);
    EXPECT_EQ(countedAllocations(), before + 1);
    EXPECT_EQ(countedFrees(), freesBefore + 1);
}

}  // namespace
