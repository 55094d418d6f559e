/* The allocation ledger on Windows (allocation_ledger.h): a plug-in's heap
 * work is seen through its own import table. A DLL calls the C runtime's
 * malloc family (msvcrt.dll, ucrtbase.dll, the api-ms-win-crt-heap set, an
 * msvcr*.dll) and the Win32 heap functions through the addresses the loader
 * wrote into its import address table; once the plug-in is loaded,
 * allocationLedgerWatchModule points those entries at the functions here,
 * which hand the work to the entry's original target and report it. The
 * C++ runtime a plug-in links statically allocates through the same
 * imports, so its operator new and delete are seen as well. Other modules
 * (the host's own code, the C runtime inside) keep their own entries, so
 * the ledger sees the plug-in's allocations and nothing else.
 *
 * Not seen: allocation functions fetched at run time (GetProcAddress),
 * delay-loaded imports, VirtualAlloc, GlobalAlloc and LocalAlloc, and the
 * runtime's internal allocations for functions other than the strdup
 * family (a FILE's buffer, for one). */
#include <windows.h>

#include <stddef.h>
#include <string.h>
#include <wchar.h>

#include "allocation_ledger.h"

/* The original targets, each from the first runtime DLL the plug-in
 * imports it from: blocks go back to the heap they came from. */
static void*(__cdecl* realMalloc)(size_t);
static void*(__cdecl* realCalloc)(size_t, size_t);
static void*(__cdecl* realRealloc)(void*, size_t);
static void(__cdecl* realFree)(void*);
static void*(__cdecl* realAlignedMalloc)(size_t, size_t);
static void*(__cdecl* realAlignedRealloc)(void*, size_t, size_t);
static void(__cdecl* realAlignedFree)(void*);
static char*(__cdecl* realStrdup)(const char*);
static char*(__cdecl* realUnderscoreStrdup)(const char*);
static wchar_t*(__cdecl* realWcsdup)(const wchar_t*);
static LPVOID(WINAPI* realHeapAlloc)(HANDLE, DWORD, SIZE_T);
static LPVOID(WINAPI* realHeapReAlloc)(HANDLE, DWORD, LPVOID, SIZE_T);
static BOOL(WINAPI* realHeapFree)(HANDLE, DWORD, LPVOID);

static int watching;

int allocationLedgerAvailable(void) { return watching; }

static void* counted(void* block, size_t size) {
    allocationLedgerNoteAllocation(block, size);
    return block;
}

/* A reallocation is a release and an allocation, as on Linux
 * (allocation_ledger_libc.c): on a path that must not allocate it is one. */
static void* countedMove(void* block, void* moved, size_t size) {
    if (moved == NULL) return NULL; /* the old block stays as it was */
    allocationLedgerNoteRelease(block);
    allocationLedgerNoteAllocation(moved, size);
    return moved;
}

static void* __cdecl ledgerMalloc(size_t size) { return counted(realMalloc(size), size); }
static void* __cdecl ledgerCalloc(size_t count, size_t size) { return counted(realCalloc(count, size), count * size); }
static void __cdecl ledgerFree(void* block) {
    allocationLedgerNoteRelease(block);
    realFree(block);
}
static void* __cdecl ledgerRealloc(void* block, size_t size) {
    if (block == NULL) return counted(realRealloc(NULL, size), size);
    if (size == 0) {
        allocationLedgerNoteRelease(block);
        return realRealloc(block, 0);
    }
    return countedMove(block, realRealloc(block, size), size);
}
static void* __cdecl ledgerAlignedMalloc(size_t size, size_t alignment) {
    return counted(realAlignedMalloc(size, alignment), size);
}
static void* __cdecl ledgerAlignedRealloc(void* block, size_t size, size_t alignment) {
    if (block == NULL) return counted(realAlignedRealloc(NULL, size, alignment), size);
    if (size == 0) {
        allocationLedgerNoteRelease(block);
        return realAlignedRealloc(block, 0, alignment);
    }
    return countedMove(block, realAlignedRealloc(block, size, alignment), size);
}
static void __cdecl ledgerAlignedFree(void* block) {
    allocationLedgerNoteRelease(block);
    realAlignedFree(block);
}
/* The runtime's copying functions allocate inside the runtime, past the
 * plug-in's malloc entry: seen here, at the plug-in's own call. */
static char* __cdecl ledgerStrdup(const char* text) {
    char* copy = realStrdup(text);
    return counted(copy, copy != NULL ? strlen(copy) + 1 : 0);
}
static char* __cdecl ledgerUnderscoreStrdup(const char* text) {
    char* copy = realUnderscoreStrdup(text);
    return counted(copy, copy != NULL ? strlen(copy) + 1 : 0);
}
static wchar_t* __cdecl ledgerWcsdup(const wchar_t* text) {
    wchar_t* copy = realWcsdup(text);
    return counted(copy, copy != NULL ? (wcslen(copy) + 1) * sizeof *copy : 0);
}
static LPVOID WINAPI ledgerHeapAlloc(HANDLE heap, DWORD flags, SIZE_T size) {
    return counted(realHeapAlloc(heap, flags, size), size);
}
static LPVOID WINAPI ledgerHeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T size) {
    return countedMove(block, realHeapReAlloc(heap, flags, block, size), size);
}
static BOOL WINAPI ledgerHeapFree(HANDLE heap, DWORD flags, LPVOID block) {
    allocationLedgerNoteRelease(block);
    return realHeapFree(heap, flags, block);
}

/* The import names and where the originals go: the C runtime's (from a
 * runtime DLL) and the Win32 heap's (from kernel32.dll). */
typedef void (*AnyFunction)(void);

struct Interposed {
    const char* name;
    int win32;      /* 1: a kernel32.dll import, 0: a C runtime import */
    void* original; /* the real... variable above, which takes the entry's target */
    AnyFunction replacement;
};

/* An import entry holds a function's address; entries and the variables
 * above are copied bytewise (function and data pointers have one size on
 * both Windows targets). */
#define INTERPOSED(name, win32, real, mine) \
    { name, win32, (void*)&real, (AnyFunction)(mine) }

static const struct Interposed interposed[] = {
    INTERPOSED("malloc", 0, realMalloc, ledgerMalloc),
    INTERPOSED("calloc", 0, realCalloc, ledgerCalloc),
    INTERPOSED("realloc", 0, realRealloc, ledgerRealloc),
    INTERPOSED("free", 0, realFree, ledgerFree),
    INTERPOSED("_aligned_malloc", 0, realAlignedMalloc, ledgerAlignedMalloc),
    INTERPOSED("_aligned_realloc", 0, realAlignedRealloc, ledgerAlignedRealloc),
    INTERPOSED("_aligned_free", 0, realAlignedFree, ledgerAlignedFree),
    INTERPOSED("strdup", 0, realStrdup, ledgerStrdup),
    INTERPOSED("_strdup", 0, realUnderscoreStrdup, ledgerUnderscoreStrdup),
    INTERPOSED("_wcsdup", 0, realWcsdup, ledgerWcsdup),
    INTERPOSED("HeapAlloc", 1, realHeapAlloc, ledgerHeapAlloc),
    INTERPOSED("HeapReAlloc", 1, realHeapReAlloc, ledgerHeapReAlloc),
    INTERPOSED("HeapFree", 1, realHeapFree, ledgerHeapFree),
};

static int startsWith(const char* text, const char* prefix) { return _strnicmp(text, prefix, strlen(prefix)) == 0; }

/* 1 for a C runtime DLL, 2 for kernel32.dll, 0 for any other. */
static int runtimeKind(const char* dll) {
    if (startsWith(dll, "msvcr") || startsWith(dll, "ucrtbase") || startsWith(dll, "api-ms-win-crt-heap")) return 1;
    if (_stricmp(dll, "kernel32.dll") == 0) return 2;
    return 0;
}

static int patchEntry(void* slot, AnyFunction replacement) {
    DWORD protection = 0;
    if (!VirtualProtect(slot, sizeof replacement, PAGE_READWRITE, &protection)) return 0;
    memcpy(slot, &replacement, sizeof replacement);
    DWORD ignored = 0;
    VirtualProtect(slot, sizeof replacement, protection, &ignored);
    FlushInstructionCache(GetCurrentProcess(), slot, sizeof replacement);
    return 1;
}

int allocationLedgerWatchModule(void* module) {
    unsigned char* base = (unsigned char*)module;
    if (base == NULL) return 0;
    const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return 0;
    const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return 0;
    const IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0 || directory.Size == 0) return 0;
    int patched = 0;
    for (const IMAGE_IMPORT_DESCRIPTOR* import = (const IMAGE_IMPORT_DESCRIPTOR*)(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        const int kind = runtimeKind((const char*)(base + import->Name));
        /* Without the name table the entries cannot be told apart. */
        if (kind == 0 || import->OriginalFirstThunk == 0) continue;
        const IMAGE_THUNK_DATA* names = (const IMAGE_THUNK_DATA*)(base + import->OriginalFirstThunk);
        IMAGE_THUNK_DATA* entries = (IMAGE_THUNK_DATA*)(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++entries) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const IMAGE_IMPORT_BY_NAME* byName = (const IMAGE_IMPORT_BY_NAME*)(base + names->u1.AddressOfData);
            for (size_t i = 0; i < sizeof interposed / sizeof interposed[0]; ++i) {
                const struct Interposed* f = &interposed[i];
                if ((f->win32 == 1) != (kind == 2) || strcmp((const char*)byName->Name, f->name) != 0) continue;
                void* slot = &entries->u1.Function;
                AnyFunction known = NULL;
                AnyFunction target = NULL;
                memcpy(&known, f->original, sizeof known);
                memcpy(&target, slot, sizeof target);
                /* A second runtime's import of the same function keeps its
                 * own target: its blocks belong to its own heap. */
                if (known != NULL && known != target) break;
                memcpy(f->original, &target, sizeof target);
                patched += patchEntry(slot, f->replacement);
                break;
            }
        }
    }
    if (patched > 0) watching = 1;
    return patched;
}
