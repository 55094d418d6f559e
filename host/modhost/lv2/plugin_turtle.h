// The Turtle of a bundle: manifest.ttl and the plug-in's own description,
// generated from the module's description and its PortLayout. One
// plug-in per bundle; the binary is the wrapper, which finds the module
// library through wrapper.conf.
#pragma once

#include <string>

#include "engine/describe/plugin_description.h"
#include "lv2/port_layout.h"

struct TurtleInput {
    std::string uri;
    std::string binary;  // the wrapper's file name in the bundle
    std::string ttl;     // the description's file name in the bundle
    PluginDescription module;
    PortLayout layout;
    bool hardRealtime = false;  // lv2:hardRTCapable
};

std::string manifestTurtle(const TurtleInput& input);
std::string pluginTurtle(const TurtleInput& input);

// A Turtle string literal: quotes, backslashes and line breaks escaped.
std::string turtleString(const std::string& text);
