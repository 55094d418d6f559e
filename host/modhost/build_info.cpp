#include "modhost/build_info.h"

#include <vector>

namespace {

// Every x86 build of the plug-ins carries an SSE2 kernel, which any
// supported processor runs, and an AVX2 kernel, taken where cpuid says the
// processor and the system can run it.
const std::vector<std::string>& kernelSets() {
    static const std::vector<std::string> sets{"sse2", "avx2"};
    return sets;
}

std::vector<std::string> processorSets() {
    std::vector<std::string> sets{"sse2"};
#if defined(__x86_64__) || defined(__i386__)
    // libgcc's answer includes the system's saving of the YMM registers.
    if (__builtin_cpu_supports("avx2")) sets.emplace_back("avx2");
#endif
    return sets;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
    return text;
}

}  // namespace

std::string versionText() {
    return std::string("modhost ") + PINWORKS_VERSION + "\n" + "git: " + kBuildGitDescription + "\n" +
           "plug-in kernels: " + joined(kernelSets()) + " (this processor runs " + joined(processorSets()) + ")\n";
}

nlohmann::json buildInfoJson() {
    return {{"version", PINWORKS_VERSION},
            {"git", kBuildGitDescription},
            {"instructionSets", kernelSets()},
            {"processorSets", processorSets()}};
}

nlohmann::json withBuildInfo(nlohmann::json report) {
    report["modhost"] = buildInfoJson();
    return report;
}
