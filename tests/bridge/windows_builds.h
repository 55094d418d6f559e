// The Windows builds the bridge tests run: the win32 and win64 build trees
// beside this one, with their DLLs and bridge programs.
#pragma once

#include <string>
#include <vector>

// "win32", "win64".
const std::vector<std::string>& windowsPresets();

// build/<preset>/bin/<file>. The file must exist: the bridge step runs
// after both Windows builds, and a missing DLL is a failure, not a skip.
std::string windowsPluginPath(const std::string& preset, const std::string& file);

// The Linux build of the same plug-in for a DLL's file name:
// "wavebank.dll" -> ".../libwavebank.so".
std::string linuxTwinPath(const std::string& dllFile);
