#include "bundle_config.h"

#include <cstdio>
#include <fstream>
#include <sstream>

std::string bundleConfigText(const BundleConfig& config) {
    return "uri " + config.uri + "\nlibrary " + config.library + "\ndigest " + config.digest + "\n";
}

std::optional<BundleConfig> readBundleConfig(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    BundleConfig config;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string key = line.substr(0, space), value = line.substr(space + 1);
        if (key == "uri") config.uri = value;
        if (key == "library") config.library = value;
        if (key == "digest") config.digest = value;
    }
    if (config.uri.empty() || config.library.empty() || config.digest.empty()) return std::nullopt;
    return config;
}

std::optional<std::string> fileDigest(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    uint64_t hash = 0xcbf29ce484222325ull;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            hash ^= static_cast<unsigned char>(chunk[i]);
            hash *= 0x100000001b3ull;
        }
        if (!in) break;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(text);
}
