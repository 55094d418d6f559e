// AllocationWatch: counts the heap allocations and releases of the whole
// process while armed, through the sanitizer allocator's hooks (the fuzz
// builds always run under AddressSanitizer, whose allocator calls them for
// every malloc, operator new, free and operator delete, the plug-in's
// included).
//
// The harness arms it around the calls that make up a plug-in's audio path
// and checks the counts afterwards. Nothing the harness itself runs while
// armed may allocate: the host callback is written so.
#pragma once

#include <sanitizer/allocator_interface.h>

#include <cstddef>

struct AllocationCounts {
    unsigned long allocations = 0;
    unsigned long releases = 0;
};

class AllocationWatch {
public:
    using Counts = AllocationCounts;

    // Once per process, before the first arm.
    static void install() {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&onAllocate, &onRelease) != 0;
        (void)installed;
    }

    static void arm() {
        counts_ = Counts{};
        armed_ = true;
    }
    static Counts disarm() {
        armed_ = false;
        return counts_;
    }

private:
    static void onAllocate(const volatile void*, std::size_t) {
        if (armed_) ++counts_.allocations;
    }
    static void onRelease(const volatile void* block) {
        if (armed_ && block != nullptr) ++counts_.releases;
    }

    static inline bool armed_ = false;
    static inline Counts counts_{};
};
