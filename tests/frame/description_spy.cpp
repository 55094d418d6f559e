#include "description_spy.h"

#include "module_base.h"
#include "oscillator_module.h"

namespace {

OpenRecord* current = nullptr;
int32_t hostPins = 0;

intptr_t recordingCallback(HostBlock*, int32_t opcode, int32_t, int32_t, void*, int32_t) {
    current->requests.push_back(opcode);
    return opcode == GetPinCount ? hostPins : 0;
}

class DescriptionSpy final : public ModuleBase {
public:
    explicit DescriptionSpy(OscillatorModule& described) noexcept
        : ModuleBase(&recordingCallback, 0), oscillator(described) {}
    bool getPinProperties(int32_t index, PinProperties& record) override {
        current->asked.push_back(index);
        return oscillator.getPinProperties(index, record);
    }

private:
    OscillatorModule& oscillator;
};

}  // namespace

OpenRecord openWithOscillatorDescriptions(int32_t hostPinCount) {
    OpenRecord record;
    current = &record;
    hostPins = hostPinCount;
    auto* oscillator = new OscillatorModule(nullptr, 0);
    auto* spy = new DescriptionSpy(*oscillator);
    spy->open();
    record.pinCount = spy->getPinCount();
    delete spy;
    delete oscillator;
    current = nullptr;
    return record;
}
