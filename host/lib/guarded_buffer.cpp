#include "guarded_buffer.h"

#include <cstring>
#include <new>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

std::size_t pageSize() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<std::size_t>(info.dwPageSize);
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

std::size_t roundUp(std::size_t bytes, std::size_t page) { return (bytes + page - 1) / page * page; }

// Readable and writable pages; nullptr when the system has none to give.
void* mapPages(std::size_t bytes) {
#ifdef _WIN32
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#else
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return at == MAP_FAILED ? nullptr : at;
#endif
}

bool forbidPages(void* at, std::size_t bytes) {
#ifdef _WIN32
    DWORD old = 0;
    return VirtualProtect(at, bytes, PAGE_NOACCESS, &old) != 0;
#else
    return mprotect(at, bytes, PROT_NONE) == 0;
#endif
}

void unmapPages(void* at, std::size_t bytes) {
#ifdef _WIN32
    (void)bytes;
    VirtualFree(at, 0, MEM_RELEASE);
#else
    munmap(at, bytes);
#endif
}

// The fenced buffers alive in the process, for fenceHit. A buffer past the
// table's capacity keeps its fence; only the report names it less well.
struct FenceEntry {
    const unsigned char* fenceBegin;
    const unsigned char* fenceEnd;
    const float* body;
    std::size_t size;
    GuardedBuffer::Fence fence;
    char label[GuardedBuffer::kLabelLength];
};
constexpr std::size_t kMaxFences = 256;
FenceEntry fences[kMaxFences];
std::size_t fenceRegion = 0;  // fence page bytes, the same for every buffer

}  // namespace

GuardedBuffer::GuardedBuffer(std::size_t size, std::size_t guard, Fence fence)
    : size_(size), guard_(guard), fence_(fence) {
    const std::size_t page = pageSize();
    const std::size_t front = fence == Fence::Start ? 0 : guard;
    const std::size_t back = fence == Fence::End ? 0 : guard;
    const std::size_t usedBytes = (front + size + back) * sizeof(float);
    // One fence page is enough: a stray access one sample out lands in it,
    // and so does any other access within a page of the edge.
    const std::size_t fenceBytes = fence == Fence::None ? 0 : page;
    const std::size_t openBytes = roundUp(usedBytes == 0 ? 1 : usedBytes, page);
    regionBytes_ = openBytes + fenceBytes;
    region_ = mapPages(regionBytes_);
    if (region_ == nullptr) throw std::bad_alloc();
    auto* bytes = static_cast<unsigned char*>(region_);
    bool fenced = true;
    switch (fence) {
    case Fence::None: first_ = reinterpret_cast<float*>(bytes); break;
    case Fence::Start:
        // [fence][sample 0 ... back guard, rest of the page unused]
        fenced = forbidPages(bytes, fenceBytes);
        first_ = reinterpret_cast<float*>(bytes + fenceBytes);
        break;
    case Fence::End:
        // [unused start of the page, front guard ... last sample][fence]
        fenced = forbidPages(bytes + openBytes, fenceBytes);
        first_ = reinterpret_cast<float*>(bytes + openBytes - usedBytes);
        break;
    }
    if (!fenced) {
        // A buffer that claims a fence it does not have would pass reads it
        // exists to catch.
        release();
        throw std::bad_alloc();
    }
    body_ = first_ + front;
    fenceRegion = fenceBytes == 0 ? fenceRegion : fenceBytes;
    enrol();
    reset();
}

void GuardedBuffer::enrol() noexcept {
    if (fence_ == Fence::None) return;
    const auto* bytes = static_cast<const unsigned char*>(region_);
    const unsigned char* begin = fence_ == Fence::Start ? bytes : bytes + regionBytes_ - fenceRegion;
    for (FenceEntry& entry : fences) {
        if (entry.fenceBegin != nullptr) continue;
        entry = FenceEntry{begin, begin + fenceRegion, body_, size_, fence_, {}};
        return;
    }
}

void GuardedBuffer::leave() noexcept {
    for (FenceEntry& entry : fences)
        if (entry.body == body_ && entry.fenceBegin != nullptr) entry = FenceEntry{};
}

void GuardedBuffer::setLabel(const char* label) {
    for (FenceEntry& entry : fences) {
        if (entry.body != body_ || entry.fenceBegin == nullptr) continue;
        std::strncpy(entry.label, label, kLabelLength - 1);
        entry.label[kLabelLength - 1] = '\0';
    }
}

bool GuardedBuffer::fenceHit(const void* address, FenceHit& hit) noexcept {
    const auto* at = static_cast<const unsigned char*>(address);
    for (const FenceEntry& entry : fences) {
        if (entry.fenceBegin == nullptr || at < entry.fenceBegin || at >= entry.fenceEnd) continue;
        hit.fence = entry.fence;
        hit.size = entry.size;
        const std::ptrdiff_t bytes = at - reinterpret_cast<const unsigned char*>(entry.body);
        // Rounded towards minus infinity: byte -1 is in sample -1.
        hit.sample = bytes >= 0 ? bytes / static_cast<std::ptrdiff_t>(sizeof(float))
                                : -((-bytes + static_cast<std::ptrdiff_t>(sizeof(float)) - 1) /
                                    static_cast<std::ptrdiff_t>(sizeof(float)));
        std::memcpy(hit.label, entry.label, kLabelLength);
        return true;
    }
    return false;
}

GuardedBuffer::~GuardedBuffer() { release(); }

void GuardedBuffer::release() noexcept {
    if (region_ != nullptr) {
        leave();
        unmapPages(region_, regionBytes_);
    }
    region_ = nullptr;
}

GuardedBuffer::GuardedBuffer(GuardedBuffer&& other) noexcept
    : size_(other.size_),
      guard_(other.guard_),
      fence_(other.fence_),
      region_(std::exchange(other.region_, nullptr)),
      regionBytes_(other.regionBytes_),
      first_(other.first_),
      body_(other.body_) {}

GuardedBuffer& GuardedBuffer::operator=(GuardedBuffer&& other) noexcept {
    if (this == &other) return *this;
    release();
    size_ = other.size_;
    guard_ = other.guard_;
    fence_ = other.fence_;
    region_ = std::exchange(other.region_, nullptr);
    regionBytes_ = other.regionBytes_;
    first_ = other.first_;
    body_ = other.body_;
    return *this;
}

GuardedBuffer::GuardedBuffer(const GuardedBuffer& other) : GuardedBuffer(other.size_, other.guard_, other.fence_) {
    std::memcpy(first_, other.first_, (frontGuard() + size_ + backGuard()) * sizeof(float));
    for (const FenceEntry& entry : fences)
        if (entry.fenceBegin != nullptr && entry.body == other.body_) setLabel(entry.label);
}

GuardedBuffer& GuardedBuffer::operator=(const GuardedBuffer& other) {
    if (this != &other) *this = GuardedBuffer(other);
    return *this;
}

const char* GuardedBuffer::nameOf(Fence fence) {
    switch (fence) {
    case Fence::None: return "no fence";
    case Fence::Start: return "fenced at the start";
    case Fence::End: return "fenced at the end";
    }
    return "?";
}

void GuardedBuffer::reset() {
    // Bit copies only: the sentinel never passes through a float register.
    const std::size_t total = frontGuard() + size_ + backGuard();
    for (std::size_t i = 0; i < total; ++i) std::memcpy(first_ + i, &kSentinelBits, sizeof(float));
}

void GuardedBuffer::fill(float value) {
    for (std::size_t i = 0; i < size_; ++i) body_[i] = value;
}

bool GuardedBuffer::isSentinel(std::ptrdiff_t i) const {
    const auto front = static_cast<std::ptrdiff_t>(frontGuard());
    const auto end = static_cast<std::ptrdiff_t>(size_ + backGuard());
    if (i < -front || i >= end) return false;
    uint32_t bits;
    std::memcpy(&bits, body_ + i, sizeof bits);
    return bits == kSentinelBits;
}

bool GuardedBuffer::guardsIntact() const {
    const auto front = static_cast<std::ptrdiff_t>(frontGuard());
    const auto size = static_cast<std::ptrdiff_t>(size_);
    const auto back = static_cast<std::ptrdiff_t>(backGuard());
    for (std::ptrdiff_t i = -front; i < 0; ++i)
        if (!isSentinel(i)) return false;
    for (std::ptrdiff_t i = size; i < size + back; ++i)
        if (!isSentinel(i)) return false;
    return true;
}

std::optional<std::ptrdiff_t> GuardedBuffer::firstTouchedOutside(std::ptrdiff_t start, std::ptrdiff_t count) const {
    const auto front = static_cast<std::ptrdiff_t>(frontGuard());
    const auto end = static_cast<std::ptrdiff_t>(size_ + backGuard());
    for (std::ptrdiff_t i = -front; i < end; ++i) {
        if (i >= start && i < start + count) continue;
        if (!isSentinel(i)) return i;
    }
    return std::nullopt;
}

bool GuardedBuffer::allWritten(std::ptrdiff_t start, std::ptrdiff_t count) const {
    if (start < 0 || count < 0 || start + count > static_cast<std::ptrdiff_t>(size_)) return false;
    for (std::ptrdiff_t i = start; i < start + count; ++i)
        if (isSentinel(i)) return false;
    return true;
}
