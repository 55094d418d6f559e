/* A DLL that allocates in every way the allocation ledger's Windows backend
 * follows through a module's imports (host/lib/ledger/
 * allocation_ledger_imports.c), one exported function per way, for
 * import_ledger_test.cpp. */
#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

__declspec(dllexport) void* libMalloc(size_t size) { return malloc(size); }
__declspec(dllexport) void* libCalloc(size_t count, size_t size) { return calloc(count, size); }
__declspec(dllexport) void* libRealloc(void* block, size_t size) { return realloc(block, size); }
__declspec(dllexport) void libFree(void* block) { free(block); }
__declspec(dllexport) void* libAlignedMalloc(size_t size, size_t alignment) { return _aligned_malloc(size, alignment); }
__declspec(dllexport) void libAlignedFree(void* block) { _aligned_free(block); }
__declspec(dllexport) char* libStrdup(const char* text) { return _strdup(text); }
__declspec(dllexport) void* libHeapAlloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }
__declspec(dllexport) void* libHeapReAlloc(void* block, size_t size) {
    return HeapReAlloc(GetProcessHeap(), 0, block, size);
}
__declspec(dllexport) int libHeapFree(void* block) { return HeapFree(GetProcessHeap(), 0, block) ? 1 : 0; }
/* And a call that allocates nothing. */
__declspec(dllexport) size_t libLength(const char* text) { return strlen(text); }
