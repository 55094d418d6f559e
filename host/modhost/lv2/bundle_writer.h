// BundleWriter: makes an LV2 bundle of one module library of either
// interface generation, the work of `modhost lv2`.
//
// The module is validated first (every check of `modhost validate`, each in
// its own child process); one that fails is refused with the report unless
// `force`. The bundle holds:
//   manifest.ttl      the plug-in's URI, binary and description
//   <symbol>.ttl      the description generated from the module's own
//                     (port_layout.h, plugin_turtle.h)
//   the module library, under its own file name
//   pinworks-lv2.so   the wrapper (wrapper_plugin.cpp), the binary the
//                     host loads
//   wrapper.conf      what the wrapper reads to stand for this module
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "lv2/port_layout.h"

// Our own modules' URIs, by their identifiers; another module's URI is
// kModuleUriBase + a slug of its identifier unless one is given.
inline constexpr const char* kWavebankUri = "https://www.pinworks.example/lv2/wavebank";
inline constexpr const char* kBeatdelayUri = "https://www.pinworks.example/lv2/beatdelay";
inline constexpr const char* kModuleUriBase = "https://www.pinworks.example/lv2/module/";
inline constexpr const char* kWrapperBinaryName = "pinworks-lv2.so";

// The wrapper binary to put in a bundle: $MODHOST_LV2_WRAPPER, else the
// one built beside the running program, else the installed one
// (lib/pinworks beside the program's bin folder).
std::filesystem::path findWrapperBinary();

struct BundleRequest {
    std::string library;  // the module library
    std::filesystem::path bundle;
    std::string uri;  // "" for the module's own
    std::filesystem::path wrapper;
    bool overwrite = false;
    bool force = false;
};

struct BundleSummary {
    std::string uri;
    std::string name;
    PortLayout layout;
    bool hardRealtime = false;
    bool validated = false;  // false: forced past a failed validation
    std::string verdict;     // the validation's verdict line
};

// The URI a module gets without --uri.
std::string defaultModuleUri(const std::string& identifier);

// Throws LibraryRefused (the loader's reason; a DLL with the Linux build
// to use), CommandError(ChecksFailed) with the validation report for a
// module that fails it, CommandError(OutputExists) for a bundle folder that
// exists without `overwrite`, CommandError(OutputFailed) when writing fails.
BundleSummary writeBundle(const BundleRequest& request);
