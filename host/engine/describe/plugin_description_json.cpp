#include "engine/describe/plugin_description_json.h"

#include <string_view>

#include "engine/describe/list_text.h"

namespace {

nlohmann::json optionalText(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

std::optional<std::string> textOf(const nlohmann::json& value) {
    if (value.is_null()) return std::nullopt;
    return value.get<std::string>();
}

int32_t directionCode(const std::string& name) {
    if (name == "input") return DirectionInput;
    if (name == "output") return DirectionOutput;
    // An unknown direction is shown with its number ("direction 7").
    constexpr std::string_view kOther = "direction ";
    if (name.rfind(kOther, 0) == 0) return static_cast<int32_t>(std::stol(name.substr(kOther.size())));
    throw nlohmann::json::other_error::create(501, "unknown pin direction \"" + name + "\"", nullptr);
}

PluginKind kindOf(const std::string& name) {
    if (name == pluginKindName(PluginKind::Module)) return PluginKind::Module;
    if (name == pluginKindName(PluginKind::LegacyModule)) return PluginKind::LegacyModule;
    throw nlohmann::json::other_error::create(501, "unknown plug-in kind \"" + name + "\"", nullptr);
}

}  // namespace

nlohmann::json describeAsJson(const PluginDescription& d) {
    nlohmann::json json;
    json["file"] = d.path;
    json["generation"] = generationName(d.kind);
    json["kind"] = pluginKindName(d.kind);
    json["interfaceVersion"] = d.interfaceVersion ? nlohmann::json(*d.interfaceVersion) : nlohmann::json(nullptr);
    json["exports"] = d.exports;
    json["name"] = d.name;
    json["identifier"] = d.identifier;
    json["about"] = d.about;
    nlohmann::json pins = nlohmann::json::array();
    for (const PinInfo& pin : d.pins) {
        nlohmann::json p;
        p["index"] = pin.index;
        p["name"] = pin.hasName ? nlohmann::json(pin.name) : nlohmann::json(nullptr);
        p["direction"] = directionName(pin.direction);
        p["datatype"] = datatypeName(pin.datatype);
        p["datatypeCode"] = pin.datatype;
        p["default"] = optionalText(pin.defaultText);
        p["listText"] = optionalText(pin.listText);
        if (pin.isList()) {
            nlohmann::json choices = nlohmann::json::array();
            for (const ListChoice& choice : pin.list.choices)
                choices.push_back({{"label", choice.label}, {"value", choice.value}});
            p["choices"] = choices;
            if (!pin.list.problem.empty()) p["listProblem"] = pin.list.problem;
        }
        p["boundVariable"] = pin.hasVariable;
        if (d.kind == PluginKind::Module) p["flags"] = pin.flags;
        pins.push_back(p);
    }
    json["pins"] = pins;
    return json;
}

PluginDescription descriptionFromJson(const nlohmann::json& json) {
    PluginDescription d;
    d.path = json.at("file").get<std::string>();
    d.kind = kindOf(json.at("kind").get<std::string>());
    if (!json.at("interfaceVersion").is_null()) d.interfaceVersion = json.at("interfaceVersion").get<int32_t>();
    d.exports = json.at("exports").get<std::vector<std::string>>();
    d.name = json.at("name").get<std::string>();
    d.identifier = json.at("identifier").get<std::string>();
    d.about = json.at("about").get<std::string>();
    for (const nlohmann::json& p : json.at("pins")) {
        PinInfo pin;
        pin.index = p.at("index").get<int32_t>();
        pin.hasName = !p.at("name").is_null();
        pin.name = pin.hasName ? p.at("name").get<std::string>() : "";
        pin.direction = directionCode(p.at("direction").get<std::string>());
        pin.datatype = p.at("datatypeCode").get<int32_t>();
        pin.defaultText = textOf(p.at("default"));
        pin.listText = textOf(p.at("listText"));
        // The choices are derived from the text exactly as when the pin was
        // read from the plug-in itself.
        if (pin.datatype == DtEnum && pin.listText) pin.list = parseListText(*pin.listText);
        pin.hasVariable = p.at("boundVariable").get<bool>();
        pin.flags = p.value("flags", 0);
        d.pins.push_back(std::move(pin));
    }
    return d;
}
