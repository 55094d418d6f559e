// ProbeModule: a frame module that writes everything that happens to it into
// one journal, host requests included, so that a test can compare the whole
// order of rendering, event handling and requests at once.
//
// Its pins are declared by a list of datatypes; pin i is bound to bound[i],
// eight bytes pre-filled with 0xAA so that a test sees exactly which bytes
// a change wrote. Two process functions, "A" and "B", journal their
// arguments and the sample clock they run at.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "beatdelay/frame/legacy_module_base.h"

class ProbeModule : public LegacyModuleBase {
public:
    explicit ProbeModule(std::vector<int32_t> datatypes = {}, bool withHost = true)
        : LegacyModuleBase(withHost ? &ProbeModule::host : nullptr), declared(std::move(datatypes)) {
        for (auto& member : bound) member.fill(0xAA);
        setProcessFunction(&ProbeModule::renderA);
    }

    // Host answers.
    uint32_t hostClock = 0;
    int32_t hostPinCount = 0;
    // When true, a pin change on pin 0 makes "B" the process function.
    bool switchToB = false;

    std::vector<std::string> journal;
    // Every pin number getPinProperties was asked about, in order.
    std::vector<int32_t> asked;
    std::array<std::array<unsigned char, 8>, 8> bound{};
    std::vector<int32_t> declared;

    void renderA(int32_t start, int32_t count) { note("A", start, count); }
    void renderB(int32_t start, int32_t count) { note("B", start, count); }

    void onPinStatusChange(LegacyPin& pin) override {
        journal.push_back("change pin " + std::to_string(pin.getIndex()) + " status " +
                          std::to_string(pin.getStatus()) + " @" + std::to_string(getSampleClock()));
        if (switchToB && pin.getIndex() == 0) setProcessFunction(&ProbeModule::renderB);
    }
    void onDataEvent(uint32_t time, int32_t value, int16_t extra) override {
        journal.push_back("data " + std::to_string(time) + " " + std::to_string(value) + " " + std::to_string(extra) +
                          " @" + std::to_string(getSampleClock()));
    }
    bool getPinProperties(int32_t index, LegacyPinProperties& record) override {
        asked.push_back(index);
        if (index < 0 || static_cast<std::size_t>(index) >= declared.size()) return false;
        record.variable = bound[static_cast<std::size_t>(index)].data();
        record.direction = legacy::DirectionInput;
        record.datatype = declared[static_cast<std::size_t>(index)];
        return true;
    }

    // An EventPinStatus record for `pin`.
    void addChange(uint32_t time, uint32_t pin, int32_t status, int32_t value) {
        insertEvent(LegacyEventRecord{time, legacy::EventPinStatus, status, value, pin});
    }

private:
    void note(const char* name, int32_t start, int32_t count) {
        journal.push_back(std::string(name) + " " + std::to_string(start) + " " + std::to_string(count) + " @" +
                          std::to_string(getSampleClock()));
    }

    static intptr_t host(LegacyHostBlock* block, int32_t opcode, int32_t index, int32_t value, void* pointer,
                         int32_t fourth) {
        auto* self = static_cast<ProbeModule*>(fromBlock(block));
        self->journal.push_back("host " + std::to_string(opcode) + " " + std::to_string(index) + " " +
                                std::to_string(value) + " " + std::to_string(reinterpret_cast<uintptr_t>(pointer)) +
                                " " + std::to_string(fourth));
        switch (opcode) {
        case legacy::GetSampleClock: return static_cast<intptr_t>(self->hostClock);
        case legacy::GetPinCount: return self->hostPinCount;
        default: return 0;
        }
    }
};
