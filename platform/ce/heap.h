// The process-wide heap. Every module of the process allocates and frees
// through this one heap, so a block allocated in one module may be freed in
// another.
#pragma once

#include "platform/ce/types.h"

#include <new>
#include <type_traits>
#include <utility>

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

// An object of T constructed in a block of the process heap (one HeapAlloc),
// or null when the heap refuses (nothing is constructed). A constructor that
// throws frees the block before the exception leaves, as a new-expression does.
template <class T, class... Args> inline T* HeapNew(Args&&... args) {
    void* block = HeapAlloc(GetProcessHeap(), 0, sizeof(T));
    if (!block)
        return nullptr;
    try {
        if constexpr (std::is_aggregate_v<T>)
            return new (block) T{std::forward<Args>(args)...};
        else
            return new (block) T(std::forward<Args>(args)...);
    } catch (...) {
        HeapFree(GetProcessHeap(), 0, block);
        throw;
    }
}

// Destroys an object of HeapNew (as its static type T) and frees its block;
// null is accepted.
template <class T> inline void HeapDelete(T* object) {
    if (!object)
        return;
    object->~T();
    HeapFree(GetProcessHeap(), 0, object);
}
