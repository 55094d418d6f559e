#include "plugin_heap_ledger.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct Block {
    void* address;
    std::size_t bytes;
};

constexpr std::size_t kMaxBlocks = 256;
Block gBlocks[kMaxBlocks];
std::size_t gBlockCount = 0;
bool gArmed = false;
char gPluginFile[512] = {};

bool calledFromPlugin(void* returnAddress) {
    Dl_info info;
    if (dladdr(returnAddress, &info) == 0 || info.dli_fname == nullptr) return false;
    const std::size_t have = std::strlen(info.dli_fname), want = std::strlen(gPluginFile);
    return have >= want && std::strcmp(info.dli_fname + have - want, gPluginFile) == 0;
}

void note(void* block, std::size_t bytes, void* returnAddress) {
    if (block == nullptr || !gArmed || !calledFromPlugin(returnAddress)) return;
    if (gBlockCount < kMaxBlocks) gBlocks[gBlockCount++] = {block, bytes};
}

void forget(void* block) {
    for (std::size_t i = 0; i < gBlockCount; ++i) {
        if (gBlocks[i].address == block) {
            gBlocks[i] = gBlocks[--gBlockCount];
            return;
        }
    }
}

void* allocate(std::size_t bytes, std::size_t alignment) {
    if (bytes == 0) bytes = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(bytes);
    void* block = nullptr;
    return posix_memalign(&block, alignment, bytes) == 0 ? block : nullptr;
}

void* orThrow(void* block) {
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void release(void* block) {
    if (block == nullptr) return;
    forget(block);
    std::free(block);
}

}  // namespace

namespace heap_ledger {

void arm(const std::string& pluginFile) {
    std::strncpy(gPluginFile, pluginFile.c_str(), sizeof gPluginFile - 1);
    gBlockCount = 0;
    gArmed = true;
}
void disarm() { gArmed = false; }

std::size_t liveBytes() {
    std::size_t total = 0;
    for (std::size_t i = 0; i < gBlockCount; ++i) total += gBlocks[i].bytes;
    return total;
}
std::size_t liveBlocks() { return gBlockCount; }

}  // namespace heap_ledger

#define LEDGER_NEW(expression, bytes)                \
    void* block = expression;                        \
    note(block, bytes, __builtin_return_address(0)); \
    return block

void* operator new(std::size_t n) { LEDGER_NEW(orThrow(allocate(n, 0)), n); }
void* operator new[](std::size_t n) { LEDGER_NEW(orThrow(allocate(n, 0)), n); }
void* operator new(std::size_t n, std::align_val_t a) {
    LEDGER_NEW(orThrow(allocate(n, static_cast<std::size_t>(a))), n);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    LEDGER_NEW(orThrow(allocate(n, static_cast<std::size_t>(a))), n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { LEDGER_NEW(allocate(n, 0), n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { LEDGER_NEW(allocate(n, 0), n); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    LEDGER_NEW(allocate(n, static_cast<std::size_t>(a)), n);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    LEDGER_NEW(allocate(n, static_cast<std::size_t>(a)), n);
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
