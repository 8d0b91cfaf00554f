// The process-wide heap. Every module of the process allocates and frees
// through this one heap, so a block allocated in one module may be freed in
// another.
#pragma once

#include "platform/ce/types.h"

constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

extern "C" {
// The one heap of the process.
CE_PLATFORM_API HANDLE CE_WINAPI GetProcessHeap();
// A block of `bytes` bytes, or null (never throws). HEAP_ZERO_MEMORY zeroes it.
// Requests above 0x7FFFFFFF bytes fail, as they must on the 32-bit device.
CE_PLATFORM_API void* CE_WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
// Frees a block of HeapAlloc; a null block is accepted. False for a foreign heap.
CE_PLATFORM_API BOOL CE_WINAPI HeapFree(HANDLE heap, DWORD flags, void* block);
// The size that was asked for, or (SIZE_T)-1 for a null block.
CE_PLATFORM_API SIZE_T CE_WINAPI HeapSize(HANDLE heap, DWORD flags, const void* block);

// Local memory: the same heap under the local-memory names.
CE_PLATFORM_API void* CE_WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
// Null on success, the block itself on failure, as the platform answers.
CE_PLATFORM_API void* CE_WINAPI LocalFree(void* block);

// The device C library's heap (malloc and free), over the same process heap.
CE_API void* ce_malloc(size_t bytes);
CE_API void ce_free(void* block);
}
