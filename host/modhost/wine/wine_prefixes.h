// What modhost runs Windows plug-ins with: the bridge program of each word
// size and the Wine prefix it runs in, with the room the prefix takes; and
// removing the prefixes, which the next use of a DLL makes again.
#pragma once

#include <ostream>

void describeBridges(std::ostream& out);

// Removes each prefix and the files modhost keeps beside it (its lock and
// the log of its making), under the lock that a modhost making it holds,
// once the prefix's Wine server has ended (it ends with the prefix's last
// program: a DLL still at work is waited for). False when one could not be
// removed (told on `err`).
bool removeWinePrefixes(std::ostream& out, std::ostream& err);
