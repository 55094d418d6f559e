// finding(): reports what a plug-in did wrong and ends the run with abort(),
// which libFuzzer records as a crash and saves the input that caused it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void finding(const char* format, ...) __attribute__((format(printf, 1, 2)));

[[noreturn]] inline void finding(const char* format, ...) {
    std::fputs("finding: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::abort();
}
