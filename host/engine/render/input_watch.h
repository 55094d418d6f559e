// InputWatch: what the renderer hands a plug-in's stream inputs, watched
// around each process call. Before the call it counts the values outside
// the range the module documents; it keeps a copy and, after the call,
// counts the samples the plug-in replaced in the host's buffer (a clamp in
// place), so that a render that is not what was asked is reported.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "engine/describe/pin_info.h"
#include "engine/render/input_findings.h"

class InputWatch {
public:
    InputWatch(const std::vector<PinInfo>& pins, const std::map<int32_t, DocumentedRange>& ranges) : ranges_(ranges) {
        for (const PinInfo& pin : pins)
            if (pin.isStream() && pin.isInput()) watched_[pin.index] = {};
    }
    void before(const std::map<int32_t, std::vector<float>>& buffers, int32_t count, int64_t time) {
        for (auto& [pin, copy] : watched_) {
            const std::vector<float>& buffer = buffers.at(pin);
            copy.assign(buffer.begin(), buffer.begin() + count);
            const auto range = ranges_.find(pin);
            if (range == ranges_.end()) continue;
            for (int32_t i = 0; i < count; ++i) {
                if (!outside(range->second, copy[static_cast<std::size_t>(i)])) continue;
                OutOfRange& found = outOfRange_[pin];
                if (found.count++ == 0) {
                    found.pin = pin;
                    found.firstTime = time + i;
                    found.first = copy[static_cast<std::size_t>(i)];
                }
            }
        }
    }
    void after(const std::map<int32_t, std::vector<float>>& buffers, int32_t count, int64_t time) {
        for (auto& [pin, copy] : watched_) {
            const std::vector<float>& buffer = buffers.at(pin);
            for (int32_t i = 0; i < count; ++i) {
                const auto at = static_cast<std::size_t>(i);
                if (std::memcmp(&buffer[at], &copy[at], sizeof(float)) == 0) continue;
                InputRewrite& rewrite = found_[pin];
                if (rewrite.count++ == 0) {
                    rewrite.pin = pin;
                    rewrite.firstTime = time + i;
                    rewrite.given = copy[at];
                    rewrite.rendered = buffer[at];
                }
            }
        }
    }
    std::vector<InputRewrite> found() const {
        std::vector<InputRewrite> list;
        for (const auto& [pin, rewrite] : found_) list.push_back(rewrite);
        return list;
    }
    std::vector<OutOfRange> outOfRange() const {
        std::vector<OutOfRange> list;
        for (const auto& [pin, found] : outOfRange_) list.push_back(found);
        return list;
    }

private:
    const std::map<int32_t, DocumentedRange>& ranges_;
    std::map<int32_t, OutOfRange> outOfRange_;
    std::map<int32_t, std::vector<float>> watched_;  // input pin: its samples as written
    std::map<int32_t, InputRewrite> found_;
};
