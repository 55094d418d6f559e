#include "recording_host.h"

#include <map>
#include <mutex>

#include "legacy_records.h"
#include "records.h"

namespace {

// Block address -> the host that owns the instance. Host-side only: the
// lock never sits on a plug-in's audio path, only in our callback.
struct Registry {
    std::mutex lock;
    std::map<const void*, RecordingHost*> hosts;
    RequestLog stray;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

// The host creating an instance on this thread, if any.
static thread_local RecordingHost* creatingHost = nullptr;

RecordingHost::~RecordingHost() { detachBlock(); }

RequestLog RecordingHost::strayRequests() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.stray;
}

void RecordingHost::clearStrayRequests() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.stray.clear();
}

RecordingHost::CreationScope::CreationScope(RecordingHost& host) : previous_(creatingHost) { creatingHost = &host; }

RecordingHost::CreationScope::~CreationScope() { creatingHost = previous_; }

void RecordingHost::attachBlock(const void* block) {
    detachBlock();
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.hosts[block] = this;
    block_ = block;
}

void RecordingHost::detachBlock() {
    if (block_ == nullptr) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto found = r.hosts.find(block_);
    if (found != r.hosts.end() && found->second == this) r.hosts.erase(found);
    block_ = nullptr;
}

intptr_t RecordingHost::receive(void* block, int32_t opcode, int32_t index, int32_t value, void* pointer,
                                int32_t fourth) noexcept {
    HostRequest request;
    request.opcode = opcode;
    request.index = index;
    request.value = value;
    request.pointer = reinterpret_cast<intptr_t>(pointer);
    request.fourth = fourth;
    request.block = reinterpret_cast<uintptr_t>(block);

    RecordingHost* host = nullptr;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto found = r.hosts.find(block);
        if (found != r.hosts.end()) {
            host = found->second;
        } else if (creatingHost == nullptr) {
            try {
                r.stray.add(request);
            } catch (...) {
                // Out of memory while recording: the plug-in still gets its 0.
            }
            return 0;
        }
    }
    if (host == nullptr) host = creatingHost;
    return host->record(request);
}

intptr_t RecordingHost::record(const HostRequest& request) noexcept {
    // Nothing may unwind into the plug-in: it is built without exceptions.
    try {
        log_.add(request);
        return answer(request);
    } catch (...) {
        if (!hookFailure_) hookFailure_ = std::current_exception();
        return 0;
    }
}

intptr_t RecordingHost::answer(const HostRequest& request) {
    static_assert(int32_t{GetSampleClock} == int32_t{legacy::GetSampleClock} &&
                      int32_t{GetPinCount} == int32_t{legacy::GetPinCount},
                  "both generations share these request numbers");
    switch (request.opcode) {
    case GetSampleClock: return static_cast<intptr_t>(script_.sampleClock);
    case GetPinCount: return script_.pinCount;
    case GetPinBuffer:
        if (servesPinBuffers_) {
            auto found = script_.pinBuffers.find(request.index);
            if (found != script_.pinBuffers.end()) return reinterpret_cast<intptr_t>(found->second);
        }
        break;
    default: break;
    }
    return script_.answerOther ? script_.answerOther(request) : 0;
}

void RecordingHost::rethrowHookFailure() {
    if (hookFailure_) std::rethrow_exception(std::exchange(hookFailure_, nullptr));
}
