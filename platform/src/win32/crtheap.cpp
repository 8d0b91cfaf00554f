// The Windows build's edge: the device C library's malloc and free over the
// platform's process heap (Wine's HeapAlloc), so that a block passes freely
// between ce_malloc, HeapAlloc and the modules of the process, as on the
// device. The allocation asks the heap's fault point, which the platform's
// own HeapAlloc does not; in a test program that counts the platform's calls
// (countedcalls.h) the HeapAlloc it calls asks it instead.
#include "platform/ce/heap.h"
#include "platform/src/internal.h"
#include "platform/src/win32/countedcalls.h"

extern "C" {

void* ce_malloc(size_t bytes) {
    if (!ce::detail::PlatformCallsCounted() &&
        ce::detail::ShouldFail(ce::detail::Fault::HeapAlloc)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void ce_free(void* block) {
    if (block)
        HeapFree(GetProcessHeap(), 0, block);
}
}
