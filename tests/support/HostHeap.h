// Bytes the host's allocator holds for the process: what memory tests set
// against each other before and after.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ULC_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ULC_TEST_ASAN 1
#endif
#endif
#if ULC_TEST_ASAN
// From the sanitizer's run-time (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace ulctest {

inline size_t HostHeapInUse() {
#if ULC_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
    // The C runtime's heap under Windows: the sizes of its blocks in use.
    size_t inUse = 0;
    _HEAPINFO block = {};
    while (_heapwalk(&block) == _HEAPOK)
        if (block._useflag == _USEDENTRY)
            inUse += block._size;
    return inUse;
#else
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

} // namespace ulctest
