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

#include "sandbox/wine_bridge.h"
#include "engine/exit_code.h"
#include "engine/fuzz/fuzz_worker.h"
#include "modhost/fuzz/target_probe.h"
#include "sandbox/child_process.h"
#include "engine/instance/plugin_instance.h"
#include "shared_library.h"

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
                               std::string("cannot make a folder for the bridge jobs: ") + std::strerror(errno));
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

FuzzSummary runFuzzSession(const FuzzOptions& options) {
    const FuzzTarget target = probeFuzzTarget(options.library);
    FuzzSummary summary;
    summary.generation = target.kind == PluginKind::Module ? "newer" : "older";
    const auto start = Clock::now();
    const auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    const auto stride = static_cast<uint64_t>(std::max(1, options.jobs));

    // A Windows plug-in: each worker runs its cases in a bridge process and
    // passes its lines on; a crash ends that bridge, and the worker says how
    // in a line of its own ("X the process died of ...").
    // Their job folders go into a folder of the session's, which goes at its
    // end: a worker killed for a hang cannot remove its own.
    std::optional<BridgeSetup> bridge;
    std::optional<SessionFolder> jobFolders;
    if (const LibraryFormat format = fuzzFormat(options.library); format != LibraryFormat::Elf) {
        bridge = prepareBridge(options.library, format);
        jobFolders.emplace();
    }
    const auto inBridge = [&](const Worker& worker, int fd) {
        setenv("TMPDIR", jobFolders->path().c_str(), 1);
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        const nlohmann::json arguments = {
            {"seed", options.seed}, {"index", worker.nextIndex}, {"stride", stride}, {"seconds", std::max(0.0, left)}};
        const ChildEnd end =
            runInBridge(*bridge, "fuzz-worker", arguments, {}, [fd](const char* data, std::size_t size) {
                writeAllTo(fd, {data, size});
            });
        if (end.how != ChildEnd::How::Reported) writeAllTo(fd, "\nX the process " + endProblem(end, 0.0) + "\n");
    };

    std::vector<Worker> workers(stride);
    const auto launch = [&](Worker& worker) {
        worker.crash.clear();
        worker.child = startChild([&](int fd) {
            if (bridge) return inBridge(worker, fd);
            runFuzzWorker(options.library, options.seed, worker.nextIndex, stride, deadline,
                          [fd](const std::string& line) { writeAllTo(fd, line); });
        });
        if (worker.child.pid < 0) throw CommandError(ExitCode::Internal, "fuzz worker: " + worker.child.problem);
        worker.pending.clear();
        worker.running = worker.ended = false;
    };
    for (uint64_t w = 0; w < stride; ++w) {
        workers[w].nextIndex = w;
        launch(workers[w]);
    }

    std::map<std::string, std::size_t> byKey;  // finding key -> index in summary.findings
    const auto found = [&](uint64_t seed, const std::string& kind, const std::string& what, std::size_t call) {
        FuzzFinding finding;
        finding.seed = seed;
        finding.kind = kind;
        finding.what = what;
        finding.call = call;
        const std::string key = findingKey(finding.kind, finding.what);
        if (const auto known = byKey.find(key); known != byKey.end()) {
            ++summary.findings[known->second].count;
            return;
        }
        std::error_code error;
        std::filesystem::create_directories(options.findingsDir, error);
        std::ostringstream name;
        name << options.findingsDir << "/" << libraryStem(options.library) << "-" << finding.seed << ".json";
        const nlohmann::json saved{
            {"library", options.library},
            {"generation", summary.generation},
            {"seed", finding.seed},
            {"kind", finding.kind},
            {"what", finding.what},
            {"call", finding.call},
            {"reproduce", "modhost fuzz " + options.library + " --reproduce " + std::to_string(finding.seed)}};
        std::ofstream out(name.str());
        out << saved.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        if (!out.flush())
            throw CommandError(ExitCode::OutputFailed, name.str() + ": cannot be written" +
                                                           (error ? ": " + error.message() : std::string()) +
                                                           " (finding: " + finding.kind + ": " + finding.what + ")");
        finding.savedAs = name.str();
        byKey[key] = summary.findings.size();
        summary.findings.push_back(std::move(finding));
    };
    const auto handleLine = [&](Worker& worker, const std::string& line) {
        if (line.rfind("S ", 0) == 0) {
            std::istringstream fields(line.substr(2));
            uint64_t index = 0;
            fields >> index >> worker.runningSeed;
            worker.nextIndex = index + stride;
            worker.running = true;
            worker.startedAt = Clock::now();
            ++summary.executions;
        } else if (line.rfind("F ", 0) == 0) {
            const auto json = nlohmann::json::parse(line.substr(2), nullptr, false);
            if (!json.is_discarded())
                found(json["seed"].get<uint64_t>(), "invariant", json["what"].get<std::string>(),
                      json["call"].get<std::size_t>());
        } else if (line.rfind("W ", 0) == 0) {
            ++summary.warnings;
            if (summary.firstWarning.empty()) {
                summary.firstWarning = "seed " + line.substr(2);
                std::istringstream(line.substr(2)) >> summary.firstWarningSeed;
            }
        } else if (line == "w") {
            ++summary.warnings;
        } else if (line.rfind("X ", 0) == 0) {
            worker.crash = line.substr(2);
        } else if (line == "E") {
            worker.ended = true;
            worker.running = false;
        }
    };

    std::size_t alive = workers.size();
    while (alive > 0) {
        std::vector<pollfd> fds;
        for (const Worker& worker : workers)
            if (worker.child.fd >= 0) fds.push_back({worker.child.fd, POLLIN, 0});
        poll(fds.data(), fds.size(), 100);
        for (Worker& worker : workers) {
            if (worker.child.fd < 0) continue;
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
                              Clock::now() - worker.startedAt > std::chrono::duration<double>(options.caseTimeLimit);
            if (!closed && !hung) continue;
            if (hung) kill(worker.child.pid, SIGKILL);
            const int status = reapChild(worker.child);
            if (hung) {
                found(worker.runningSeed, "hang", "still running after " + shownSeconds(options.caseTimeLimit) + " s",
                      0);
            } else if (!worker.ended && worker.running) {
                found(worker.runningSeed, "crash",
                      !worker.crash.empty() ? worker.crash
                      : WIFSIGNALED(status) ? "the process died of " + signalText(WTERMSIG(status))
                                            : "the process ended with exit status " +
                                                  std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1),
                      0);
            } else if (!worker.ended) {
                // Died before its first case: loading or creating failed there.
                found(caseSeed(options.seed, worker.nextIndex), "crash",
                      "the worker died before its first case (" +
                          (!worker.crash.empty() ? worker.crash
                           : WIFSIGNALED(status) ? signalText(WTERMSIG(status))
                                                 : std::string("exit status ") + std::to_string(WEXITSTATUS(status))) +
                          ")",
                      0);
                --alive;
                continue;
            }
            if (!worker.ended && Clock::now() < deadline) {
                ++summary.restarts;
                launch(worker);  // on from the case after the one that died
                continue;
            }
            --alive;
        }
    }
    summary.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return summary;
}
