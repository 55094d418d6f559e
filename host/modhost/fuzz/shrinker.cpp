#include "modhost/fuzz/shrinker.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include <optional>

#include "engine/fuzz/case_generator.h"
#include "engine/fuzz/case_runner.h"
#include "engine/fuzz/fuzz_worker.h"
#include "modhost/fuzz/fuzz_session.h"
#include "modhost/fuzz/target_probe.h"
#include "sandbox/job_site.h"

namespace {

constexpr std::size_t kMostTrials = 2000;

struct Trial {
    bool failed = false;
    bool warned = false;  // no finding but a warning (kind "warning")
    std::string kind, what;
    std::size_t call = 0;  // the failing call (crash, hang: the last one started)

    // What the trial showed, numbers aside; "" for nothing.
    std::string key() const { return failed || warned ? findingKey(kind, what) : std::string(); }
};

// One run of `fuzzCase` by the job "fuzz-trial" where the plug-in's code
// runs, which names each call before making it ("C 12"), so that a crash or
// a hang leaves the call it happened in. The case's limit holds the
// process's start-up, as a session's does.
Trial runTrial(const JobSite& where, const FuzzCase& fuzzCase, double timeLimit) {
    const ChildEnd outcome = runJob(where, "fuzz-trial", {{"case", toJson(fuzzCase)}},
                                    ChildLimits{.total = timeLimit, .totalHoldsStartUp = true});
    Trial trial;
    std::istringstream lines(outcome.reply);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("C ", 0) == 0) trial.call = std::stoul(line.substr(2));
        if (line.rfind("F ", 0) == 0) {
            const auto json = nlohmann::json::parse(line.substr(2), nullptr, false);
            trial.failed = true;
            trial.kind = "invariant";
            trial.what = json.is_discarded() ? line : json.value("what", "");
        }
        if (line.rfind("W ", 0) == 0 && !trial.failed) {
            const auto json = nlohmann::json::parse(line.substr(2), nullptr, false);
            trial.warned = true;
            trial.kind = "warning";
            trial.what = json.is_discarded() ? line : json.value("what", "");
            if (!json.is_discarded()) trial.call = json.value("call", trial.call);
        }
    }
    if (outcome.how != ChildEnd::How::Reported) trial.warned = false;  // the finding below outweighs it
    if (outcome.how == ChildEnd::How::TimedOut) {
        trial.failed = true;
        trial.kind = "hang";
        trial.what = "still running after " + shownSeconds(timeLimit) + " s";
    } else if (outcome.how != ChildEnd::How::Reported) {
        trial.failed = true;
        trial.kind = "crash";
        trial.what = "the process " + endProblem(outcome, timeLimit);
    }
    return trial;
}

}  // namespace

ReproduceResult reproduceSeed(const std::string& path, uint64_t seed, double caseTimeLimit) {
    const JobSite where = fuzzSite(path);
    const FuzzTarget target = probeFuzzTarget(where);
    ReproduceResult result;
    result.generation = target.kind == PluginKind::Module ? "newer" : "older";

    // The case itself, generated from the full pin descriptions, which come
    // whole from where the plug-in runs.
    const PluginDescription description = describeIn(where, 30.0);
    // Through its JSON text, as every trial's process takes it.
    FuzzCase fuzzCase =
        fuzzCaseFromJson(nlohmann::json::parse(toJson(generateCase(seed, description.pins, description.kind)).dump()));
    result.originalCalls = fuzzCase.calls.size();

    Trial first = runTrial(where, fuzzCase, caseTimeLimit);
    ++result.trials;
    if (!first.failed && !first.warned) return result;
    result.failed = first.failed;
    result.warned = first.warned;
    result.kind = first.kind;
    result.what = first.what;
    const std::string key = first.key();
    fuzzCase.calls.resize(first.call + 1);  // nothing after the failing call matters

    // Delta debugging over the calls: drop a chunk, keep the drop when the
    // same kind of finding remains. Sample rate, block size and open stay,
    // so that what is left is still a sequence a host may make.
    const auto required = [](const HostCall& call) {
        return call.kind == CallKind::SetSampleRate || call.kind == CallKind::SetBlockSize ||
               call.kind == CallKind::Open;
    };
    std::string lastWhat = first.what;
    std::size_t chunks = 2;
    while (result.trials < kMostTrials) {
        std::vector<std::size_t> removable;
        for (std::size_t i = 0; i < fuzzCase.calls.size(); ++i)
            if (!required(fuzzCase.calls[i])) removable.push_back(i);
        const std::size_t size = removable.size();
        if (size == 0) break;
        chunks = std::min(chunks, size);
        const std::size_t length = (size + chunks - 1) / chunks;
        bool reduced = false;
        for (std::size_t begin = 0; begin < size && result.trials < kMostTrials; begin += length) {
            FuzzCase candidate = fuzzCase;
            candidate.calls.clear();
            const std::size_t end = std::min(size, begin + length);
            for (std::size_t i = 0, r = 0; i < fuzzCase.calls.size(); ++i) {
                while (r < size && removable[r] < i) ++r;
                const bool dropped = r < size && removable[r] == i && r >= begin && r < end;
                if (!dropped) candidate.calls.push_back(fuzzCase.calls[i]);
            }
            const Trial trial = runTrial(where, candidate, caseTimeLimit);
            ++result.trials;
            if (trial.key() == key) {
                candidate.calls.resize(std::min(candidate.calls.size(), trial.call + 1));
                fuzzCase = std::move(candidate);
                lastWhat = trial.what;
                chunks = std::max<std::size_t>(chunks - 1, 2);
                reduced = true;
                break;
            }
        }
        if (reduced) continue;
        if (chunks >= size) break;
        chunks = std::min(size, chunks * 2);
    }
    // Then smaller blocks: each block's start to 0, its count halved, as
    // long as the same kind of finding remains.
    const auto keepsFailing = [&](const FuzzCase& candidate) {
        const Trial trial = runTrial(where, candidate, caseTimeLimit);
        ++result.trials;
        if (trial.key() != key) return false;
        lastWhat = trial.what;
        return true;
    };
    for (std::size_t i = 0; i < fuzzCase.calls.size() && result.trials < kMostTrials; ++i) {
        if (fuzzCase.calls[i].kind != CallKind::Process) continue;
        FuzzCase candidate = fuzzCase;
        HostCall& block = candidate.calls[i];
        if (block.start > 0) {
            block.start = 0;
            if (keepsFailing(candidate)) fuzzCase = candidate;
        }
        while (fuzzCase.calls[i].count > 1 && result.trials < kMostTrials) {
            candidate = fuzzCase;
            candidate.calls[i].count /= 2;
            if (!keepsFailing(candidate)) break;
            fuzzCase = candidate;
        }
    }
    result.what = lastWhat;
    for (const HostCall& call : fuzzCase.calls) result.shortest.push_back(describeCall(call, target.pins));
    return result;
}
