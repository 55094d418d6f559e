// PlayOptions: `modhost play` as its command line gave it, before anything
// is read or checked.
#pragma once

#include <string>
#include <vector>

struct PlayOptions {
    std::string library;
    std::vector<std::string> pins;
    bool midi = false;
    std::string gate;
    std::vector<std::string> controllers;
    bool transport = false;
    std::string instances = "1";  // as typed, read strictly (numeric_option.h) before any work
    std::string seconds = "0";
    std::string client = "modhost";
    bool connect = false;
    bool json = false;
};
