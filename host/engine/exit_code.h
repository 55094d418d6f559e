// The exit status of modhost: one distinct code for each kind of failure,
// the same for every subcommand, listed in every --help.
#pragma once

#include <stdexcept>
#include <string>

enum class ExitCode : int {
    Success = 0,
    ChecksFailed = 1,  // a check failed or crashed, a difference (diff, --against), a fuzz finding
    Usage = 2,         // bad command line: unknown option, pin, label or value
    LoadFailed = 3,    // the plug-in could not be loaded or is not a plug-in
    PluginFailed = 4,  // the plug-in misbehaved while being driven (no instance, no output...)
    OutputExists = 5,  // the output file exists and --overwrite was not given
    OutputFailed = 6,  // writing an output file or folder failed
    ToolFailed = 7,    // an external tool (gnuplot) is missing or failed
    NoServer = 8,      // play: no JACK server is running (or it went away)
    Internal = 70,     // a fault of modhost itself
};

// The table for --help: the one place the codes are explained, shown once
// at the end of every command's help.
const char* exitCodeTable();

// A failure that ends the program with `code`; what() is the message.
class CommandError : public std::runtime_error {
public:
    CommandError(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ExitCode code() const noexcept { return code_; }

private:
    ExitCode code_;
};
