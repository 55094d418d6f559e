#include "modhost/fuzz/fuzz_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "engine/exit_code.h"
#include "engine/fuzz/fuzz_worker.h"
#include "modhost/fuzz/target_probe.h"
#include "sandbox/child_process.h"
#include "sandbox/job_site.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Worker {
    StartedChild child;
    std::string pending;  // a line not yet complete
    uint64_t nextIndex = 0;
    uint64_t runningSeed = 0;
    bool running = false;  // a case was announced and not finished
    bool ended = false;    // "E" seen
    std::string crash;     // a bridge's words for how its plug-in crashed ("X" line), "" if none
    Clock::time_point startedAt;
};

// A temporary folder, removed with everything in it when the object goes.
class SessionFolder {
public:
    SessionFolder() {
        path_ = (std::filesystem::temp_directory_path() / "modhost-fuzz-XXXXXX").string();
        if (mkdtemp(path_.data()) == nullptr)
            throw CommandError(ExitCode::Internal,
                               std::string("cannot make a folder for the fuzz jobs: ") + std::strerror(errno));
    }
    ~SessionFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    SessionFolder(const SessionFolder&) = delete;
    SessionFolder& operator=(const SessionFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string libraryStem(const std::string& path) {
    std::string stem = std::filesystem::path(path).stem().string();
    for (char& c : stem)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    return stem;
}

}  // namespace

std::string findingKey(const std::string& kind, const std::string& what) {
    std::string key = kind + ": ";
    for (std::size_t i = 0; i < what.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(what[i]))) {
            if (key.back() != 'N') key += 'N';
            continue;
        }
        key += what[i];
    }
    return key;
}

namespace {

// One session: workers started (set-up), their lines read until each has
// ended (the loop), the findings saved as they come and counted in the
// summary (the report).
class FuzzSession {
public:
    explicit FuzzSession(const FuzzOptions& options)
        : options_(options),
          where_(fuzzSite(options.library)),
          target_(probeFuzzTarget(where_)),
          start_(Clock::now()),
          deadline_(start_ +
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds))),
          stride_(static_cast<uint64_t>(std::max(1, options.jobs))) {
        summary_.generation = target_.kind == PluginKind::Module ? "newer" : "older";
        workers_.resize(stride_);
        for (uint64_t w = 0; w < stride_; ++w) {
            workers_[w].nextIndex = w;
            launch(workers_[w]);
        }
    }

    FuzzSummary run() {
        std::size_t alive = workers_.size();
        while (alive > 0) {
            std::vector<pollfd> fds;
            for (const Worker& worker : workers_)
                if (worker.child.fd >= 0) fds.push_back({worker.child.fd, POLLIN, 0});
            poll(fds.data(), fds.size(), 100);
            for (Worker& worker : workers_)
                if (worker.child.fd >= 0 && !serve(worker)) --alive;
        }
        summary_.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        return summary_;
    }

private:
    // Each worker runs the job "fuzz-worker" where the plug-in's code runs
    // and passes its lines on; a crash ends that job, and the worker says
    // how in a line of its own ("X the process died of ..."). Job folders
    // (a bridge's) go into a folder of the session's, which goes at its end:
    // a worker killed for a hang cannot remove its own.
    void launch(Worker& worker) {
        worker.crash.clear();
        worker.child = startChild([&](int fd) {
            setenv("TMPDIR", jobFolders_.path().c_str(), 1);
            const double left = std::chrono::duration<double>(deadline_ - Clock::now()).count();
            const nlohmann::json arguments = {{"seed", options_.seed},
                                              {"index", worker.nextIndex},
                                              {"stride", stride_},
                                              {"seconds", std::max(0.0, left)}};
            const ChildEnd end = runJob(where_, "fuzz-worker", arguments, {}, [fd](const char* data, std::size_t size) {
                writeAllTo(fd, {data, size});
            });
            if (end.how != ChildEnd::How::Reported) writeAllTo(fd, "\nX the process " + endProblem(end, 0.0) + "\n");
        });
        if (worker.child.pid < 0) throw CommandError(ExitCode::Internal, "fuzz worker: " + worker.child.problem);
        worker.pending.clear();
        worker.running = worker.ended = false;
    }

    // Reads what the worker has written; when it has ended or hangs, tells
    // why and starts it again from the case after the one that ended it.
    // False once the worker is done for good.
    bool serve(Worker& worker) {
        bool closed = false;
        pollfd one{worker.child.fd, POLLIN, 0};
        while (poll(&one, 1, 0) > 0) {
            char buffer[65536];
            const ssize_t n = read(worker.child.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                closed = true;
                break;
            }
            worker.pending.append(buffer, static_cast<std::size_t>(n));
            for (std::size_t end; (end = worker.pending.find('\n')) != std::string::npos;) {
                handleLine(worker, worker.pending.substr(0, end));
                worker.pending.erase(0, end + 1);
            }
        }
        const bool hung = !closed && worker.running &&
                          Clock::now() - worker.startedAt > std::chrono::duration<double>(options_.caseTimeLimit);
        if (!closed && !hung) return true;
        if (hung) kill(worker.child.pid, SIGKILL);
        const int status = reapChild(worker.child);
        if (hung) {
            found(worker.runningSeed, "hang", "still running after " + shownSeconds(options_.caseTimeLimit) + " s", 0);
        } else if (!worker.ended && worker.running) {
            found(worker.runningSeed, "crash",
                  !worker.crash.empty() ? worker.crash
                  : WIFSIGNALED(status) ? "the process died of " + signalText(WTERMSIG(status))
                                        : "the process ended with exit status " +
                                              std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1),
                  0);
        } else if (!worker.ended) {
            // Died before its first case: loading or creating failed there.
            found(caseSeed(options_.seed, worker.nextIndex), "crash",
                  "the worker died before its first case (" +
                      (!worker.crash.empty() ? worker.crash
                       : WIFSIGNALED(status) ? signalText(WTERMSIG(status))
                                             : std::string("exit status ") + std::to_string(WEXITSTATUS(status))) +
                      ")",
                  0);
            return false;
        }
        if (!worker.ended && Clock::now() < deadline_) {
            ++summary_.restarts;
            launch(worker);
            return true;
        }
        return false;
    }

    void handleLine(Worker& worker, const std::string& line) {
        if (line.rfind("S ", 0) == 0) {
            std::istringstream fields(line.substr(2));
            uint64_t index = 0;
            fields >> index >> worker.runningSeed;
            worker.nextIndex = index + stride_;
            worker.running = true;
            worker.startedAt = Clock::now();
            ++summary_.executions;
        } else if (line.rfind("F ", 0) == 0) {
            const auto json = nlohmann::json::parse(line.substr(2), nullptr, false);
            if (!json.is_discarded())
                found(json["seed"].get<uint64_t>(), "invariant", json["what"].get<std::string>(),
                      json["call"].get<std::size_t>());
        } else if (line.rfind("W ", 0) == 0) {
            ++summary_.warnings;
            if (summary_.firstWarning.empty()) {
                summary_.firstWarning = "seed " + line.substr(2);
                std::istringstream(line.substr(2)) >> summary_.firstWarningSeed;
            }
        } else if (line == "w") {
            ++summary_.warnings;
        } else if (line.rfind("X ", 0) == 0) {
            worker.crash = line.substr(2);
        } else if (line == "E") {
            worker.ended = true;
            worker.running = false;
        }
    }

    // A finding: counted with the first of its kind, or saved as a new one.
    void found(uint64_t seed, const std::string& kind, const std::string& what, std::size_t call) {
        FuzzFinding finding;
        finding.seed = seed;
        finding.kind = kind;
        finding.what = what;
        finding.call = call;
        const std::string key = findingKey(finding.kind, finding.what);
        if (const auto known = byKey_.find(key); known != byKey_.end()) {
            ++summary_.findings[known->second].count;
            return;
        }
        finding.savedAs = save(finding);
        byKey_[key] = summary_.findings.size();
        summary_.findings.push_back(std::move(finding));
    }

    std::string save(const FuzzFinding& finding) const {
        std::error_code error;
        std::filesystem::create_directories(options_.findingsDir, error);
        std::ostringstream name;
        name << options_.findingsDir << "/" << libraryStem(options_.library) << "-" << finding.seed << ".json";
        const nlohmann::json saved{
            {"library", options_.library},
            {"generation", summary_.generation},
            {"seed", finding.seed},
            {"kind", finding.kind},
            {"what", finding.what},
            {"call", finding.call},
            {"reproduce", "modhost fuzz " + options_.library + " --reproduce " + std::to_string(finding.seed)}};
        std::ofstream out(name.str());
        out << saved.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        if (!out.flush())
            throw CommandError(ExitCode::OutputFailed, name.str() + ": cannot be written" +
                                                           (error ? ": " + error.message() : std::string()) +
                                                           " (finding: " + finding.kind + ": " + finding.what + ")");
        return name.str();
    }

    const FuzzOptions& options_;
    const JobSite where_;
    const FuzzTarget target_;
    const Clock::time_point start_;  // after the probe: the session's time is the cases'

    const Clock::time_point deadline_;
    const uint64_t stride_;
    const SessionFolder jobFolders_;
    FuzzSummary summary_;
    std::vector<Worker> workers_;
    std::map<std::string, std::size_t> byKey_;  // finding key -> index in summary_.findings
};

}  // namespace

FuzzSummary runFuzzSession(const FuzzOptions& options) { return FuzzSession(options).run(); }
