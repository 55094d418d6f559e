#include "bench/bench_wire.h"

nlohmann::json benchOptionsAsJson(const BenchOptions& options) {
    return {{"seconds", options.seconds}, {"rate", options.rate}, {"block", options.block}, {"runs", options.runs}};
}

BenchOptions benchOptionsFromJson(const nlohmann::json& json) {
    BenchOptions options;
    options.seconds = json.at("seconds").get<double>();
    options.rate = json.at("rate").get<int32_t>();
    options.block = json.at("block").get<int32_t>();
    options.runs = json.at("runs").get<int32_t>();
    return options;
}

nlohmann::json benchConfigurationAsJson(const BenchConfiguration& configuration) {
    nlohmann::json json = {{"name", configuration.name},
                           {"words", nlohmann::json::array()},
                           {"running", nlohmann::json::array()},
                           {"eventPin", configuration.eventPin},
                           {"eventEvery", configuration.eventEvery}};
    for (const auto& [pin, word] : configuration.words) json["words"].push_back({pin, word});
    for (const auto& [pin, signal] : configuration.running)
        json["running"].push_back({pin, signal == BenchConfiguration::Signal::Square ? "square" : "wave"});
    return json;
}

BenchConfiguration benchConfigurationFromJson(const nlohmann::json& json) {
    BenchConfiguration configuration;
    configuration.name = json.at("name").get<std::string>();
    for (const auto& entry : json.at("words"))
        configuration.words[entry.at(0).get<int32_t>()] = entry.at(1).get<int32_t>();
    for (const auto& entry : json.at("running"))
        configuration.running[entry.at(0).get<int32_t>()] = entry.at(1).get<std::string>() == "square"
                                                                ? BenchConfiguration::Signal::Square
                                                                : BenchConfiguration::Signal::Wave;
    configuration.eventPin = json.at("eventPin").get<int32_t>();
    configuration.eventEvery = json.at("eventEvery").get<int32_t>();
    return configuration;
}

nlohmann::json benchFiguresAsJson(const BenchFigures& figures) {
    return {{"configuration", figures.configuration},
            {"nsPerSample", figures.nsPerSample},
            {"median", figures.median},
            {"lowest", figures.lowest},
            {"highest", figures.highest},
            {"instancesPerCore", figures.instancesPerCore}};
}

BenchFigures benchFiguresFromJson(const nlohmann::json& json) {
    BenchFigures figures;
    figures.configuration = json.at("configuration").get<std::string>();
    figures.nsPerSample = json.at("nsPerSample").get<std::vector<double>>();
    figures.median = json.at("median").get<double>();
    figures.lowest = json.at("lowest").get<double>();
    figures.highest = json.at("highest").get<double>();
    figures.instancesPerCore = json.at("instancesPerCore").get<double>();
    return figures;
}
