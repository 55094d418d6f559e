// RecordingHost: the part of the stand-in host that both interface
// generations share: the host callback, the request log, the scripted
// answers, and the map from a block address to the host object that owns
// the instance.
//
// Rationale for the map: the callback is a plain C function, and the only
// thing a plug-in passes that tells instances apart is the address of its
// host-facing block. A request made while the instance is being created
// (before makeModule or main has returned that address) goes to the host
// object that is creating one on this thread. A request with an address
// that belongs to no instance (a broken plug-in) answers 0 and goes to the
// process-wide stray log; the host never dereferences the address.
#pragma once

#include <cstdint>
#include <exception>
#include <utility>

#include "host_script.h"
#include "request_log.h"

// Which callback a host hands the plug-in at creation.
enum class Callback {
    Recording,  // ours: records every request and answers from the script
    Null,       // none at all: the plug-in must then answer every request with 0 itself
};

// The recording callback policy of an instance host (instance_host.h).
class RecordingHost {
public:
    using Answers = HostScript;

    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;
    RecordingHost(RecordingHost&&) = delete;
    RecordingHost& operator=(RecordingHost&&) = delete;

    // The answers; change them at any time between calls.
    HostScript& script() { return script_; }
    const HostScript& script() const { return script_; }

    // Requests of this instance, oldest first (creation included).
    const RequestLog& requests() const { return log_; }
    void clearRequests() { log_.clear(); }

    // Requests that named a block of no instance, process-wide. Thread-safe.
    static RequestLog strayRequests();
    static void clearStrayRequests();

    // The sample clock the host stamps its own events with.
    uint32_t currentClock() const { return script_.sampleClock; }

    // ---- The answers an instance (instance.h) keeps, by name ----
    void setSampleClock(uint32_t clock) noexcept { script_.sampleClock = clock; }
    void setPinCount(int32_t count) noexcept { script_.pinCount = count; }
    // The answer to GetPinBuffer for `pin`. Always true: the script holds
    // any number of pins.
    bool servePinBuffer(int32_t pin, float* buffer) {
        script_.pinBuffers[pin] = buffer;
        return true;
    }

protected:
    // `servesPinBuffers`: GetPinBuffer is answered from the script's
    // pinBuffers (a request of the newer generation only).
    explicit RecordingHost(HostScript script, bool servesPinBuffers = false)
        : script_(std::move(script)), servesPinBuffers_(servesPinBuffers) {}
    virtual ~RecordingHost();

    // The callback handed to the plug-in, of the generation's type.
    template <class Block>
    static intptr_t trampoline(Block* block, int32_t opcode, int32_t index, int32_t value, void* pointer,
                               int32_t fourth) noexcept {
        return receive(block, opcode, index, value, pointer, fourth);
    }

    // Every request of both generations lands here (through a trampoline of
    // the generation's callback type). Never throws.
    static intptr_t receive(void* block, int32_t opcode, int32_t index, int32_t value, void* pointer,
                            int32_t fourth) noexcept;

    // The scripted answer: GetSampleClock, GetPinCount and (where served)
    // GetPinBuffer here, everything else through the hook.
    virtual intptr_t answer(const HostRequest& request);

    // While alive, requests from this thread that name no known block are
    // this host's: the plug-in cannot know its block address yet.
    class CreationScope {
    public:
        explicit CreationScope(RecordingHost& host);
        ~CreationScope();
        CreationScope(const CreationScope&) = delete;
        CreationScope& operator=(const CreationScope&) = delete;

    private:
        RecordingHost* previous_;
    };

    // Requests naming `block` belong to this host from now on.
    void attachBlock(const void* block);
    // The instance is gone (OpClose): its address may be reused.
    void detachBlock();

    // Rethrows an exception that the script's hook threw during the last
    // call into the plug-in. Call after every call into the plug-in.
    void rethrowHookFailure();
    void afterCall() { rethrowHookFailure(); }

private:
    intptr_t record(const HostRequest& request) noexcept;

    HostScript script_;
    bool servesPinBuffers_;
    RequestLog log_;
    const void* block_ = nullptr;
    std::exception_ptr hookFailure_;
};
