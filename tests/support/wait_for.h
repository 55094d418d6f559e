// waitFor: polls `condition` every 10 ms until it holds (true) or `seconds`
// have passed (false), for tests that wait on a JACK server and its clients.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

inline bool waitFor(const std::function<bool()>& condition, double seconds = 15.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
