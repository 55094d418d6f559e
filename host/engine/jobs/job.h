// A job: one piece of modhost's work with a plug-in (describe it, render,
// measure, fuzz, run the scenarios of validate --against), a name and JSON
// arguments in, a reply out. The same job function runs wherever the
// plug-in's code runs: in a forked child of modhost for a Linux library, in
// the bridge program under Wine for a Windows DLL (host/sandbox decides
// which, sandbox/job_site.h). Either way the reply goes to a file
// descriptor and the process ends after it, so a crash, a hang or an exit
// of the plug-in costs the job and never modhost; see
// engine/jobs/bridge_protocol.h for how the bridge is started and ends.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

struct JobRequest {
    std::string library;       // the plug-in, as this process loads it (a Windows path in the bridge)
    std::string path;          // the path as the user gave it, for every text shown
    double callTimeout = 0.0;  // seconds one call into the plug-in may take (0: no limit)
    nlohmann::json arguments;  // the job's own
};

// Where the reply goes: the reply pipe of a forked child, the bridge's
// standard output (in binary mode). Written whole, retrying on
// interruptions; a reader that went away ends the writing silently, since
// nobody is left to reply to.
class JobReply {
public:
    explicit JobReply(int fd) : fd_(fd) {}
    void write(const void* data, std::size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // The descriptor, for work that writes to it itself (the call trace).
    int fd() const { return fd_; }

private:
    int fd_;
};

using JobFunction = void (*)(const JobRequest& request, JobReply& reply);

struct Job {
    const char* name;
    JobFunction run;
};

// The job called `name` that runs the same on every target (jobs.h), or
// null.
const Job* findJob(std::string_view name);
