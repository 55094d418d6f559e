# Linux x86_64: build everything, run the suite.
#
# The cases with a JACK server of their own (label jack) run apart and may
# take a second and a third attempt: the server runs them in sync mode
# (every period waits for every client, which the bit-for-bit comparisons
# need), and one scheduling hiccup of the machine (an xrun of a few
# milliseconds, seen on virtual machines) can leave that server stalled for
# a hundred seconds ("SuspendRefNum error" in its log), which is the
# server's state, not play's. A fault of play fails every attempt.
source "$(dirname "$0")/../lib.sh"
build_preset linux64 &&
  test_preset linux64 -LE 'bridge|jack' &&
  test_preset linux64 -L jack --repeat until-pass:3
