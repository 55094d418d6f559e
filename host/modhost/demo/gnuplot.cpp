#include "modhost/demo/gnuplot.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/exit_code.h"
#include "modhost/demo/spawn.h"

std::string gnuplotQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

void runGnuplot(const std::string& scriptPath, const std::string& script) {
    {
        std::ofstream out(scriptPath);
        out << script;
        if (!out) throw CommandError(ExitCode::OutputFailed, scriptPath + ": cannot be written");
    }
    const std::string log = scriptPath + ".log";
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
    const SpawnResult result = spawnAndWait({"gnuplot", scriptPath}, log);
    if (!result.started)
        throw CommandError(ExitCode::ToolFailed,
                           "gnuplot: " + result.error + " (install gnuplot-nox: bash scripts/deps.sh)");
    if (result.exitStatus != 0) {
        std::ifstream in(log);
        std::stringstream messages;
        messages << in.rdbuf();
        throw CommandError(ExitCode::ToolFailed, "gnuplot failed on " + scriptPath + ":\n" + messages.str());
    }
    std::filesystem::remove(log, ignored);
}
