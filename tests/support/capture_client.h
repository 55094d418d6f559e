// CaptureClient: a JACK client of the test's own that records what arrives
// at its audio inputs, period by period, with the JACK frame time of each
// period and the transport tempo that period carried.
//
// Storage is allocated up front; the process callback only copies. Read
// the recording after stop().
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CaptureClient {
public:
    CaptureClient(const std::string& name, int channels, double seconds);
    ~CaptureClient();
    CaptureClient(const CaptureClient&) = delete;
    CaptureClient& operator=(const CaptureClient&) = delete;

    bool ok() const { return client_ != nullptr; }
    jack_client_t* get() const { return client_; }
    // "name:in_1" and so on.
    std::string portName(int channel) const;
    // Connects port `source` (another client's output) to input `channel`.
    bool connectFrom(const std::string& source, int channel);
    // Frames recorded so far (safe while running).
    uint64_t frames() const { return frames_.load(std::memory_order_acquire); }
    void stop();

    struct Period {
        uint32_t frameTime = 0;  // JACK frame time of the period's first frame
        uint32_t frames = 0;
        double tempo = 0.0;   // transport BPM, 0 without BBT
        uint64_t offset = 0;  // where its samples start in samples()
    };
    const std::vector<Period>& periods() const { return periods_; }
    const std::vector<float>& samples(int channel) const { return samples_[static_cast<std::size_t>(channel)]; }

private:
    static int process(jack_nframes_t frames, void* self) noexcept;

    jack_client_t* client_ = nullptr;
    std::vector<jack_port_t*> ports_;
    std::vector<std::vector<float>> samples_;
    std::vector<Period> periods_;  // reserved; grows only within its capacity
    std::atomic<uint64_t> frames_{0};
    bool active_ = false;
};
