// A job of the bridge program: one piece of modhost's work with a plug-in
// (describe it, run one validation check, render, measure, fuzz), run in
// this Windows process on modhost's behalf. See engine/jobs/bridge_protocol.h
// for how modhost starts a job and reads its end.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

struct BridgeRequest {
    std::string dll;           // the plug-in's Windows path, to load
    std::string path;          // the path as the user gave it, for every text shown
    double callTimeout = 0.0;  // seconds one call into the plug-in may take (0: no limit)
    nlohmann::json arguments;  // the job's own
};

// Standard output, in binary mode: the job's reply, which modhost reads as
// it would a forked child's reply pipe.
class BridgeReply {
public:
    void write(const void* data, std::size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // The descriptor (1) for work written against a reply pipe.
    int fd() const { return 1; }
};

using BridgeJobFunction = void (*)(const BridgeRequest& request, BridgeReply& reply);

struct BridgeJob {
    const char* name;
    BridgeJobFunction run;
};

// The job called `name`, or null.
const BridgeJob* findBridgeJob(std::string_view name);
