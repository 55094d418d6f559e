#include "modhost/lv2/plugin_turtle.h"

#include <cstdio>
#include <sstream>

namespace {

const char* kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix morph: <http://lv2plug.in/ns/ext/morph#> .\n"
    "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n\n";

// Shortest text that reads back as the same float.
std::string number(float value) {
    char text[32];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    std::string out = text;
    // A Turtle decimal needs a point; an exponent form is a double already.
    if (out.find_first_of(".eE") == std::string::npos) out += ".0";
    return out;
}

void controlPort(std::ostringstream& out, const LayoutPort& port) {
    out << "\t\tlv2:minimum " << number(port.minimum) << " ;\n"
        << "\t\tlv2:maximum " << number(port.maximum) << " ;\n"
        << "\t\tlv2:default " << number(port.defaultValue) << " ;\n";
}

}  // namespace

std::string turtleString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

std::string manifestTurtle(const TurtleInput& input) {
    std::ostringstream out;
    out << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
        << "<" << input.uri << ">\n"
        << "\ta lv2:Plugin ;\n"
        << "\tlv2:binary <" << input.binary << "> ;\n"
        << "\trdfs:seeAlso <" << input.ttl << "> .\n";
    return out.str();
}

std::string pluginTurtle(const TurtleInput& input) {
    const PluginDescription& module = input.module;
    const bool oscillator = input.layout.pitchPin >= 0;
    std::ostringstream out;
    out << kPrefixes;
    out << "<https://www.pinworks.example/lv2>\n\ta doap:Project ;\n\tdoap:name \"pinworks\" .\n\n";
    out << "<" << input.uri << ">\n"
        << "\ta lv2:Plugin , " << (oscillator ? "lv2:OscillatorPlugin" : "lv2:UtilityPlugin") << " ;\n"
        << "\tdoap:name " << turtleString(module.name.empty() ? module.identifier : module.name) << " ;\n"
        << "\tdoap:license <https://www.pinworks.example/lv2/license> ;\n"
        << "\tlv2:project <https://www.pinworks.example/lv2> ;\n"
        << "\trdfs:comment "
        << turtleString((module.about.empty() ? std::string() : module.about + "\n\n") + "Module \"" +
                        module.identifier + "\" (" + generationName(module.kind) +
                        " interface generation), driven by the pinworks LV2 wrapper.")
        << " ;\n"
        << "\tlv2:minorVersion 0 ;\n\tlv2:microVersion 0 ;\n"
        << "\tlv2:requiredFeature urid:map ;\n"
        << "\tlv2:optionalFeature log:log , opts:options" << (input.hardRealtime ? " , lv2:hardRTCapable" : "")
        << " ;\n"
        << "\topts:supportedOption bufsz:nominalBlockLength , bufsz:maxBlockLength ;\n"
        << "\tlv2:extensionData opts:interface ;\n"
        << "\tlv2:port ";
    for (std::size_t i = 0; i < input.layout.ports.size(); ++i) {
        const LayoutPort& port = input.layout.ports[i];
        out << (i == 0 ? "[\n" : " , [\n");
        switch (port.role) {
        case PortRole::AudioOutput: out << "\t\ta lv2:AudioPort , lv2:OutputPort ;\n"; break;
        case PortRole::StreamInput:
            out << "\t\ta lv2:InputPort , lv2:ControlPort , morph:MorphPort ;\n"
                << "\t\tmorph:supportsType lv2:ControlPort , lv2:CVPort ;\n";
            break;
        case PortRole::ListInput:
        case PortRole::BoolInput:
        case PortRole::IntInput: out << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"; break;
        case PortRole::MidiInput:
            out << "\t\ta lv2:InputPort , atom:AtomPort ;\n"
                << "\t\tatom:bufferType atom:Sequence ;\n"
                << "\t\tatom:supports midi:MidiEvent ;\n"
                << "\t\tlv2:designation lv2:control ;\n"
                << "\t\tlv2:portProperty lv2:connectionOptional ;\n";
            break;
        case PortRole::TimeInput:
            out << "\t\ta lv2:InputPort , atom:AtomPort ;\n"
                << "\t\tatom:bufferType atom:Sequence ;\n"
                << "\t\tatom:supports time:Position ;\n"
                << "\t\tlv2:portProperty lv2:connectionOptional ;\n";
            break;
        }
        out << "\t\tlv2:index " << port.index << " ;\n"
            << "\t\tlv2:symbol " << turtleString(port.symbol) << " ;\n"
            << "\t\tlv2:name " << turtleString(port.name);
        if (port.isControl()) {
            out << " ;\n";
            controlPort(out, port);
            // LV2's units know no volt: a unit of our own, as the units
            // extension allows.
            if (port.role == PortRole::StreamInput && port.unit == "volt")
                out << "\t\tunits:unit [\n\t\t\ta units:Unit ;\n\t\t\trdfs:label \"volt\" ;\n"
                    << "\t\t\tunits:symbol \"V\" ;\n\t\t\tunits:render \"%f V\"\n\t\t] ;\n";
            else if (port.role == PortRole::StreamInput && !port.unit.empty())
                out << "\t\tunits:unit units:" << port.unit << " ;\n";
            if (port.role == PortRole::ListInput) out << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n";
            if (port.role == PortRole::BoolInput) out << "\t\tlv2:portProperty lv2:toggled ;\n";
            if (port.role == PortRole::IntInput) out << "\t\tlv2:portProperty lv2:integer ;\n";
            out << "\t\trdfs:comment " << turtleString("module pin " + std::to_string(port.pin));
            for (std::size_t p = 0; p < port.points.size(); ++p)
                out << (p == 0 ? " ;\n\t\tlv2:scalePoint [\n" : " , [\n") << "\t\t\trdfs:label "
                    << turtleString(port.points[p].label) << " ;\n"
                    << "\t\t\trdf:value " << port.points[p].value << ".0\n\t\t]";
        }
        out << "\n\t]";
    }
    out << " .\n";
    return out.str();
}
