#include "engine/fuzz/fuzz_worker.h"

#include <nlohmann/json.hpp>

#include "engine/fuzz/case_generator.h"
#include "engine/fuzz/case_runner.h"
#include "engine/instance/plugin_instance.h"
#include "shared_library.h"

namespace {

uint64_t splitmix64(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

}  // namespace

uint64_t caseSeed(uint64_t sessionSeed, uint64_t index) { return splitmix64(sessionSeed ^ splitmix64(index)); }

void runFuzzWorker(const std::string& path, uint64_t sessionSeed, uint64_t index, uint64_t stride,
                   std::chrono::steady_clock::time_point deadline,
                   const std::function<void(const std::string&)>& emit) {
    const SharedLibrary library = SharedLibrary::open(path);
    std::vector<PinInfo> pins;
    PluginKind kind = PluginKind::Module;
    {
        const auto probe = PluginInstance::create(library);
        pins = probe->pins();
        kind = probe->kind();
    }
    bool warned = false;
    for (; std::chrono::steady_clock::now() < deadline; index += stride) {
        const uint64_t seed = caseSeed(sessionSeed, index);
        emit("S " + std::to_string(index) + " " + std::to_string(seed) + "\n");
        const FuzzCase fuzzCase = generateCase(seed, pins, kind);
        const CaseResult result = runCase(library, fuzzCase);
        if (result.finding) {
            const nlohmann::json finding{
                {"seed", seed}, {"what", result.finding->what}, {"call", result.finding->call}};
            emit("F " + finding.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
        } else if (result.warning && !warned) {
            warned = true;
            emit("W " + std::to_string(seed) + " " + result.warning->what + "\n");
        } else if (result.warning) {
            emit("w\n");
        }
    }
    emit("E\n");
}

void runFuzzTrial(const std::string& path, const FuzzCase& fuzzCase,
                  const std::function<void(const std::string&)>& emit) {
    const SharedLibrary library = SharedLibrary::open(path);
    const CaseResult result =
        runCase(library, fuzzCase, [&emit](std::size_t call) { emit("C " + std::to_string(call) + "\n"); });
    const std::optional<CaseFinding>& found = result.finding ? result.finding : result.warning;
    if (found)
        emit((result.finding ? "F " : "W ") +
             nlohmann::json{{"what", found->what}, {"call", found->call}}.dump(
                 -1, ' ', false, nlohmann::json::error_handler_t::replace) +
             "\n");
}
