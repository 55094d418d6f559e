// HostRecord: the memory behind a record pointer that the harness hands a
// plug-in (ModuleProperties, PinProperties, the event records...).
//
// The record sits at the start of a larger area filled with a pattern, so
// that the harness can tell afterwards exactly which bytes the plug-in
// wrote: a write past the record's size, or into a field that the interface
// leaves to the host, is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class HostRecord {
public:
    static constexpr std::size_t kSize = 256;
    static constexpr unsigned char kPattern = 0xa5;

    HostRecord() { fillPattern(); }

    // Every byte back to the pattern.
    void fillPattern() { std::memset(bytes_, kPattern, kSize); }
    // A record of type T cleared to zero at the start, the pattern after it.
    template <typename T>
    T& clear() {
        static_assert(sizeof(T) <= kSize);
        fillPattern();
        std::memset(bytes_, 0, sizeof(T));
        return as<T>();
    }
    // The bytes as a record of type T (copied in by the caller beforehand).
    template <typename T>
    T& as() {
        static_assert(sizeof(T) <= kSize);
        return *reinterpret_cast<T*>(bytes_);
    }
    template <typename T>
    void assign(const T& record) {
        fillPattern();
        std::memcpy(bytes_, &record, sizeof record);
    }

    void* pointer() { return bytes_; }

    // Remembers the current bytes for unchanged().
    void remember() { std::memcpy(saved_, bytes_, kSize); }
    // True when bytes [begin, end) are as remembered.
    bool unchanged(std::size_t begin, std::size_t end = kSize) const {
        return std::memcmp(bytes_ + begin, saved_ + begin, end - begin) == 0;
    }

private:
    alignas(16) unsigned char bytes_[kSize];
    unsigned char saved_[kSize];
};
