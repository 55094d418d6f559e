// modhost lv2 LIB -o DIR.lv2 [--uri URI] [--overwrite] [--force]: makes an
// LV2 bundle of a module library (modhost/lv2/bundle_writer.h), so that every
// LV2 host on Linux can run the module.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>

void addLv2Command(CLI::App& app, std::function<int()>& run);
