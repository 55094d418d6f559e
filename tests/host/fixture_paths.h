// Paths of the fixture files, set by the build.
#pragma once

namespace fixture {
inline constexpr const char* plain = FIXTURE_PLAIN;
inline constexpr const char* wrongMagic = FIXTURE_WRONG_MAGIC;
inline constexpr const char* legacyWrongMagic = FIXTURE_LEGACY_WRONG_MAGIC;
inline constexpr const char* probe = FIXTURE_PROBE;
inline constexpr const char* legacyProbe = FIXTURE_LEGACY_PROBE;
inline constexpr const char* notALibrary = FIXTURE_NOT_A_LIBRARY;
inline constexpr const char* directory = FIXTURE_DIRECTORY;
inline constexpr const char* missing = FIXTURE_MISSING;
}  // namespace fixture
