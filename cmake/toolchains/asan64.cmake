# Linux x86_64, clang with AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer on every target: plug-ins, host library, tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PINWORKS_SANITIZE address,undefined)
set(PINWORKS_TARGET_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/clang-sanitizers.cmake)
