// A progress bar on standard error, drawn only when standard error is a
// terminal and only once the work has taken longer than a moment (so quick
// jobs and redirected output stay clean).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class ProgressBar {
public:
    explicit ProgressBar(std::string label);
    ~ProgressBar();  // finishes the line if a bar was drawn
    void update(int64_t done, int64_t total);
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    std::string label_;
    bool terminal_;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
};
