// BundleConfig: what the wrapper binary of a bundle needs to know before
// any host tells it anything: the plug-in URI it answers lv2_descriptor
// with, the module library's file name beside it, and that file's digest,
// so that a module library replaced by another file is refused rather
// than run behind ports that describe a different module. The bundle
// writer writes it as `wrapper.conf`, one "key value" line each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct BundleConfig {
    std::string uri;
    std::string library;  // file name inside the bundle
    std::string digest;   // fileDigest() of that file
};

inline constexpr const char* kBundleConfigName = "wrapper.conf";

std::string bundleConfigText(const BundleConfig& config);
// Nothing for a missing or incomplete file.
std::optional<BundleConfig> readBundleConfig(const std::string& path);

// FNV-1a (64 bits) of the file's bytes, as 16 hex digits; nothing for a
// file that cannot be read.
std::optional<std::string> fileDigest(const std::string& path);
