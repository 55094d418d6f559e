#include "crash_report.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>

#include "engine/jobs/bridge_protocol.h"
#include "guarded_buffer.h"
#include "engine/tracking/call_tracker.h"
#include "engine/tracking/call_watch.h"
#include "windows_text.h"

namespace {

// Set once before any job runs; read by the handler and the watchdog. Wide:
// the job's folder may have any name.
wchar_t endFilePath[32768] = {};

const char* exceptionName(unsigned long code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_INT_OVERFLOW: return "integer overflow";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "float division by zero";
    case EXCEPTION_FLT_INVALID_OPERATION: return "float invalid operation";
    case EXCEPTION_FLT_OVERFLOW: return "float overflow";
    case EXCEPTION_FLT_UNDERFLOW: return "float underflow";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "datatype misalignment";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
    case 0xc0000409: return "stack buffer overrun";
    default: return "exception";
    }
}

// Copies `text` into `out` without the characters JSON would need escaped.
void appendPlain(char* out, std::size_t size, std::size_t& used, const char* text) {
    for (; *text != '\0' && used + 1 < size; ++text)
        if (*text != '"' && *text != '\\' && static_cast<unsigned char>(*text) >= 0x20) out[used++] = *text;
    out[used] = '\0';
}

// Copies `json` (the end file's own structure: braces, quotes) into `out`
// as it is.
void appendRaw(char* out, std::size_t size, std::size_t& used, const char* json) {
    for (; *json != '\0' && used + 1 < size; ++json) out[used++] = *json;
    out[used] = '\0';
}

// The call underway, from the tracker's record, in fixed storage.
void describeCall(char* out, std::size_t size) {
    out[0] = '\0';
    const TrackedCall* call = CallTracker::record();
    if (call == nullptr || call->serial.load() == 0) return;
    char what[sizeof call->what + 1] = {};
    std::memcpy(what, call->what, sizeof call->what);
    if (call->first >= 0 && call->second >= 0)
        std::snprintf(out, size, "%s (samples %lld to %lld)", what, static_cast<long long>(call->first),
                      static_cast<long long>(call->second));
    else if (call->first >= 0)
        std::snprintf(out, size, "%s (%lld)", what, static_cast<long long>(call->first));
    else
        std::snprintf(out, size, "%s", what);
}

void writeEndFile(const char* json, std::size_t length) {
    const HANDLE file =
        CreateFileW(endFilePath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, json, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

LONG WINAPI onUnhandled(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    unsigned long long information[EXCEPTION_MAXIMUM_PARAMETERS] = {};
    for (DWORD i = 0; i < record->NumberParameters && i < EXCEPTION_MAXIMUM_PARAMETERS; ++i)
        information[i] = record->ExceptionInformation[i];
    char text[512];
    describeException(record->ExceptionCode, record->ExceptionAddress, information, record->NumberParameters, text,
                      sizeof text);
    char call[200];
    describeCall(call, sizeof call);
    char json[1024];
    std::size_t used = 0;
    char head[96];
    std::snprintf(head, sizeof head, "{\"event\":\"%s\",\"code\":%lu,\"text\":\"", kBridgeEventException,
                  record->ExceptionCode);
    appendRaw(json, sizeof json, used, head);
    appendPlain(json, sizeof json, used, text);
    appendRaw(json, sizeof json, used, "\",\"call\":\"");
    appendPlain(json, sizeof json, used, call);
    if (used + 3 < sizeof json) {
        std::memcpy(json + used, "\"}", 3);
        used += 2;
    }
    writeEndFile(json, used);
    // At once: no library's detach code, no atexit handler of a process
    // whose state the plug-in may have wrecked.
    TerminateProcess(GetCurrentProcess(), kBridgeException);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Ends the bridge for a time limit of `seconds` that ran out, naming the
// call underway.
[[noreturn]] void endForTimeout(double seconds) {
    char call[200];
    describeCall(call, sizeof call);
    char json[512];
    std::size_t used = 0;
    char head[64];
    std::snprintf(head, sizeof head, "{\"event\":\"%s\",\"call\":\"", kBridgeEventCallTimeout);
    appendRaw(json, sizeof json, used, head);
    appendPlain(json, sizeof json, used, call);
    char tail[64];
    std::snprintf(tail, sizeof tail, "\",\"seconds\":%g}", seconds);
    appendRaw(json, sizeof json, used, tail);
    writeEndFile(json, used);
    TerminateProcess(GetCurrentProcess(), kBridgeCallTimeout);
    std::abort();  // not reached: TerminateProcess does not return for this process
}

}  // namespace

void describeException(unsigned long code, const void* address, const unsigned long long* information,
                       unsigned informationCount, char* out, std::size_t size) {
    std::size_t used = 0;
    out[0] = '\0';
    char part[256];
    if ((code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_IN_PAGE_ERROR) && informationCount >= 2) {
        const char* access = information[0] == 0 ? "reading" : information[0] == 8 ? "executing" : "writing";
        std::snprintf(part, sizeof part, "%s %s address 0x%llx", exceptionName(code), access, information[1]);
    } else {
        std::snprintf(part, sizeof part, "%s", exceptionName(code));
    }
    appendPlain(out, size, used, part);
    std::snprintf(part, sizeof part, " (exception 0x%08lx)", code);
    appendPlain(out, size, used, part);
    // Where: the module (the plug-in, most likely) and the offset in it,
    // which a developer finds in the map file or with addr2line.
    HMODULE module = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(address), &module) &&
        module != nullptr) {
        wchar_t wideName[MAX_PATH] = {};
        char name[MAX_PATH * 3] = {};
        if (GetModuleFileNameW(module, wideName, MAX_PATH) > 0) {
            utf8FromWide(wideName, name, sizeof name);
            const char* base = name;
            for (const char* c = name; *c != '\0'; ++c)
                if (*c == '\\' || *c == '/') base = c + 1;
            std::snprintf(part, sizeof part, " at %s+0x%llx", base,
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address) -
                                                          reinterpret_cast<uintptr_t>(module)));
            appendPlain(out, size, used, part);
        }
    }
    // Inside a fence page: the plug-in reached outside a stream buffer.
    GuardedBuffer::FenceHit hit;
    if ((code == EXCEPTION_ACCESS_VIOLATION) && informationCount >= 2 &&
        GuardedBuffer::fenceHit(reinterpret_cast<void*>(static_cast<uintptr_t>(information[1])), hit)) {
        std::snprintf(part, sizeof part, ", %s outside the block: sample %td of ",
                      information[0] == 0 ? "read" : "write", hit.sample);
        appendPlain(out, size, used, part);
        appendPlain(out, size, used, hit.label[0] != '\0' ? hit.label : "a stream");
    }
}

void startCrashReports(const std::string& folder) {
    const std::wstring path = wideFromUtf8(folder + "\\" + kBridgeEndFile);
    path.copy(endFilePath, std::size(endFilePath) - 1);
    // No "program has stopped working" dialog under Wine or Windows.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&onUnhandled);
}

void startJobWatchdog(double seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    std::thread([deadline, seconds] {
        std::this_thread::sleep_until(deadline);
        endForTimeout(seconds);
    }).detach();
}

void startCallWatchdog(double seconds) {
    std::thread([seconds] {
        CallWatch calls(seconds);
        while (true) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!calls.overLimit()) continue;
            endForTimeout(seconds);
        }
    }).detach();
}
