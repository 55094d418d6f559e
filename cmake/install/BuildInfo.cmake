# Writes OUTPUT (build_info_git.cpp) with the git description of SOURCE_DIR,
# rewriting it only when the description changed, so that a build after a
# commit names that commit and a build without one compiles nothing.
execute_process(COMMAND git -C "${SOURCE_DIR}" describe --always --dirty --tags
  OUTPUT_VARIABLE description OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE failed ERROR_QUIET)
if(failed OR description STREQUAL "")
  set(description "unknown (not built from a git checkout)")
endif()
set(text "// Written by cmake/install/BuildInfo.cmake at build time.\n#include \"modhost/build_info.h\"\n\nconst char* const kBuildGitDescription = \"${description}\";\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
