#include "modhost/commands/play_command.h"

#include <memory>

#include "engine/exit_code.h"
#include "modhost/play/play_options.h"
#include "modhost/play/play_session.h"

void addPlayCommand(CLI::App& app, std::function<int()>& run) {
    auto options = std::make_shared<PlayOptions>();
    CLI::App* command =
        app.add_subcommand("play",
                           "Play a plug-in of either generation live, as a JACK client (audio ports, MIDI, "
                           "transport tempo)");
    command->add_option("LIB", options->library, "Plug-in library file (path)")->required();
    command->add_option("--pin", options->pins,
                        "Input pin value NAME=VALUE as for render (no ramps); a stream input keeps it while no port "
                        "is connected to it. Lines NAME=VALUE on standard input change pins while playing");
    command->add_flag("--midi", options->midi,
                      "A MIDI input port: notes drive Pitch (note 69 = 0.5, 0.1 per octave, last note has "
                      "priority), on the frame they arrive");
    command->add_option("--midi-gate", options->gate,
                        "List/bool input set to 1 while a MIDI note is held and to 0 otherwise, 0 from the start "
                        "(e.g. On/Off; needs --midi)");
    command->add_option("--cc", options->controllers,
                        "Map MIDI controller NUMBER to pin PIN (NUMBER=PIN): a list pin spreads 0..127 over its "
                        "choices, a bool is on from 64, an int takes the value, a stream 0..1 (needs --midi)");
    command->add_flag("--transport", options->transport, "The JACK transport's tempo drives the BPM pin");
    command
        ->add_option("--instances", options->instances,
                     "Instances side by side, 1 to 256; outputs are summed per pin and divided by the count")
        ->capture_default_str();
    command->add_option("--seconds", options->seconds, "Stop after this many seconds of audio, 0 to 1e7 (0: at Ctrl-C)")
        ->capture_default_str();
    command->add_option("--client", options->client, "JACK client name")->capture_default_str();
    command->add_flag("--connect", options->connect,
                      "Connect the outputs to the hardware playback ports and the MIDI input to hardware MIDI");
    command->add_flag("--json", options->json, "Print the end-of-run report as JSON on standard output");
    command->footer(std::string(exitCodeTable()) +
                    "\nThe JACK server is chosen by JACK_DEFAULT_SERVER; without a sound card start one with "
                    "`jackd -d dummy`.");
    command->callback([&run, options] { run = [options] { return playLive(*options); }; });
}
