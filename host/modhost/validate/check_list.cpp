#include "modhost/validate/check_list.h"

#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>

#include "engine/exit_code.h"
#include "library_exports.h"
#include "sandbox/library_file_check.h"

namespace {

// The generation a file would be, from its exports alone (no code runs).
PluginKind kindFromExports(const std::string& path) {
    libraryFormat(path);
    for (const std::string& name : listExportedFunctions(path))
        if (name == "makeModule") return PluginKind::Module;
    return PluginKind::LegacyModule;
}

}  // namespace

int listChecks(const std::string& library, const ValidationOptions& options, bool json) {
    struct Row {
        std::string name, generations, summary;
    };
    std::vector<Row> rows;
    if (!library.empty()) {
        const PluginKind kind = kindFromExports(library);
        for (const CheckDefinition& check : selectChecks(kind, options))
            rows.push_back({check.name, "", check.summary});
    } else {
        // Every check, with the generations it runs for.
        const auto newer = selectChecks(PluginKind::Module, options);
        const auto older = selectChecks(PluginKind::LegacyModule, options);
        const auto in = [](const std::vector<CheckDefinition>& list, const std::string& name) {
            for (const CheckDefinition& c : list)
                if (c.name == name) return true;
            return false;
        };
        for (const CheckDefinition& check : newer)
            rows.push_back({check.name, in(older, check.name) ? "both" : "newer", check.summary});
        for (const CheckDefinition& check : older)
            if (!in(newer, check.name)) rows.push_back({check.name, "older", check.summary});
    }
    if (rows.empty()) throw CommandError(ExitCode::Usage, "no check matches --only/--exclude");
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (const Row& row : rows) {
            nlohmann::json entry = {{"name", row.name}, {"summary", row.summary}};
            if (!row.generations.empty()) entry["generations"] = row.generations;
            list.push_back(entry);
        }
        std::cout << list.dump(2) << "\n";
        return 0;
    }
    std::size_t width = 0;
    for (const Row& row : rows) width = std::max(width, row.name.size());
    for (const Row& row : rows) {
        std::cout << std::left << std::setw(static_cast<int>(width)) << row.name << "  ";
        if (!row.generations.empty()) std::cout << std::setw(6) << row.generations << "  ";
        std::cout << row.summary << "\n";
    }
    return 0;
}
