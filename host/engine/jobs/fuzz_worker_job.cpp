#include <chrono>

#include "engine/fuzz/fuzz_worker.h"
#include "engine/jobs/jobs.h"

void fuzzWorkerJob(const JobRequest& request, JobReply& reply) {
    const nlohmann::json& arguments = request.arguments;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(arguments.at("seconds").get<double>()));
    runFuzzWorker(request.library, arguments.at("seed").get<uint64_t>(), arguments.at("index").get<uint64_t>(),
                  arguments.at("stride").get<uint64_t>(), deadline,
                  [&reply](const std::string& line) { reply.write(line); });
}

void fuzzTrialJob(const JobRequest& request, JobReply& reply) {
    runFuzzTrial(request.library, fuzzCaseFromJson(request.arguments.at("case")),
                 [&reply](const std::string& line) { reply.write(line); });
}
