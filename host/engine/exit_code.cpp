#include "engine/exit_code.h"

const char* exitCodeTable() {
    return "Exit status:\n"
           "  0   success (validate: every check passed or only warned or was skipped)\n"
           "  1   a check failed or crashed (validate, demo), the files or builds differ (diff,\n"
           "      validate --against), a finding (fuzz; --reproduce: the case fails)\n"
           "  2   bad command line: unknown option, pin, label or value\n"
           "  3   the library could not be loaded or is not a plug-in\n"
           "  4   the plug-in misbehaved while being driven\n"
           "  5   the output file exists (give --overwrite)\n"
           "  6   an output file or folder could not be written\n"
           "  7   an external tool (gnuplot) is missing or failed\n"
           "  8   play: no JACK server is running (start one: jackd -d dummy) or it shut down\n"
           "  70  internal error of modhost\n"
           "Data goes to standard output; progress and diagnostics to standard error.";
}
