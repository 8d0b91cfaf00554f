// The Windows build's heap observation: the process heap is the platform's
// (Wine's HeapAlloc), which counts nothing for us, so its blocks in use are
// counted by walking it. Every block of the process heap counts, the
// platform's own among them: tests compare counts before and after, once the
// platform's lazy set-up (COM's apartment, its list of loaded servers) is
// done. In a test program that counts the platform's calls (countedcalls.h)
// the count is exact: the blocks our modules took through their imports and
// have not given back.
#include "platform/ce/heap.h"
#include "platform/src/win32/countedcalls.h"
#include "platform/testing/testing.h"

namespace {

// The platform's record of one entry of a heap walk.
struct HeapEntry {
    void* data;
    DWORD bytes;
    BYTE overhead;
    BYTE region;
    WORD flags;
    DWORD more[4];
};
static_assert(sizeof(void*) != 4 || sizeof(HeapEntry) == 28, "the platform's 28-byte record");
constexpr WORD kEntryBusy = 0x0004; // PROCESS_HEAP_ENTRY_BUSY

extern "C" {
__declspec(dllimport) BOOL __stdcall HeapLock(HANDLE heap);
__declspec(dllimport) BOOL __stdcall HeapUnlock(HANDLE heap);
__declspec(dllimport) BOOL __stdcall HeapWalk(HANDLE heap, HeapEntry* entry);
}

// Blocks in use and their bytes.
void WalkProcessHeap(long* blocks, long long* bytes) {
    *blocks = 0;
    *bytes = 0;
    HANDLE heap = GetProcessHeap();
    HeapLock(heap);
    HeapEntry entry = {};
    while (HeapWalk(heap, &entry)) {
        if (entry.flags & kEntryBusy) {
            ++*blocks;
            *bytes += entry.bytes;
        }
    }
    HeapUnlock(heap);
}

} // namespace

namespace ce::testing {

long LiveHeapBlocks() {
    if (ce::detail::PlatformCallsCounted())
        return static_cast<long>(ce::detail::CountedHeapBlocks());
    long blocks;
    long long bytes;
    WalkProcessHeap(&blocks, &bytes);
    return blocks;
}

long long LiveHeapBytes() {
    if (ce::detail::PlatformCallsCounted())
        return ce::detail::CountedHeapBytes();
    long blocks;
    long long bytes;
    WalkProcessHeap(&blocks, &bytes);
    return bytes;
}

} // namespace ce::testing
