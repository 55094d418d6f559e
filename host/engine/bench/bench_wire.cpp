#include "engine/bench/bench_wire.h"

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
                           {"eventEvery", configuration.eventEvery},
                           {"listEveryBlock", configuration.listEveryBlock},
                           {"streamEveryBlock", configuration.streamEveryBlock}};
    for (const auto& [pin, word] : configuration.words) json["words"].push_back({pin, word});
    for (const auto& [pin, signal] : configuration.running)
        json["running"].push_back({pin, signal == BenchConfiguration::Signal::Square ? "square"
                                        : signal == BenchConfiguration::Signal::Ramp ? "ramp"
                                                                                     : "wave"});
    return json;
}

BenchConfiguration benchConfigurationFromJson(const nlohmann::json& json) {
    BenchConfiguration configuration;
    configuration.name = json.at("name").get<std::string>();
    for (const auto& entry : json.at("words"))
        configuration.words[entry.at(0).get<int32_t>()] = entry.at(1).get<int32_t>();
    for (const auto& entry : json.at("running")) {
        const std::string signal = entry.at(1).get<std::string>();
        configuration.running[entry.at(0).get<int32_t>()] = signal == "square" ? BenchConfiguration::Signal::Square
                                                            : signal == "ramp" ? BenchConfiguration::Signal::Ramp
                                                                               : BenchConfiguration::Signal::Wave;
    }
    configuration.eventPin = json.at("eventPin").get<int32_t>();
    configuration.eventEvery = json.at("eventEvery").get<int32_t>();
    configuration.listEveryBlock = json.at("listEveryBlock").get<int32_t>();
    configuration.streamEveryBlock = json.at("streamEveryBlock").get<int32_t>();
    return configuration;
}

nlohmann::json benchFiguresAsJson(const BenchFigures& figures) {
    return {{"configuration", figures.configuration},
            {"nsPerSample", figures.nsPerSample},
            {"median", figures.median},
            {"lowest", figures.lowest},
            {"highest", figures.highest},
            {"instancesPerCore", figures.instancesPerCore},
            {"blocksTimed", figures.blocksTimed},
            {"blockMedian", figures.blockMedian},
            {"blockP999", figures.blockP999},
            {"blockWorst", figures.blockWorst},
            {"clockRead", figures.clockRead}};
}

BenchFigures benchFiguresFromJson(const nlohmann::json& json) {
    BenchFigures figures;
    figures.configuration = json.at("configuration").get<std::string>();
    figures.nsPerSample = json.at("nsPerSample").get<std::vector<double>>();
    figures.median = json.at("median").get<double>();
    figures.lowest = json.at("lowest").get<double>();
    figures.highest = json.at("highest").get<double>();
    figures.instancesPerCore = json.at("instancesPerCore").get<double>();
    figures.blocksTimed = json.at("blocksTimed").get<uint64_t>();
    figures.blockMedian = json.at("blockMedian").get<double>();
    figures.blockP999 = json.at("blockP999").get<double>();
    figures.blockWorst = json.at("blockWorst").get<double>();
    figures.clockRead = json.at("clockRead").get<double>();
    return figures;
}
