// The process heap. Blocks carry a small prefix with their size so the heap
// can answer HeapSize and count what is live; the allocation itself is the
// host's malloc, so the sanitizers see every block.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/ce/device.h"
#include "platform/ce/heap.h"
#include "platform/src/internal.h"
#include "platform/testing/testing.h"

namespace {

// 16 bytes keeps the caller's block as aligned as malloc's own.
struct alignas(16) BlockPrefix {
    // The byte count the caller asked for, without the prefix.
    SIZE_T size;
    uint32_t magic;
};
// Allocate steps over the prefix and PrefixOf steps back by the same 16 bytes, so the size must
// not drift.
static_assert(sizeof(BlockPrefix) == 16);

constexpr uint32_t kLiveMagic = 0x48656170;  // "Heap"
constexpr uint32_t kFreedMagic = 0x46726565;
// Also keeps the sum with the prefix from wrapping where SIZE_T has 32 bits: 0x7FFFFFFF + 16 is
// 0x8000000F, which still fits.
constexpr SIZE_T kLargestBlock = 0x7FFFFFFF;

// Only its address matters: it serves as the one valid heap handle.
int g_processHeapTag;
std::atomic<long> g_liveBlocks{0};
std::atomic<long long> g_liveBytes{0};
std::atomic<SIZE_T> g_lastSize{0};

HANDLE ProcessHeap() { return &g_processHeapTag; }

BlockPrefix* PrefixOf(const void* block) {
    return reinterpret_cast<BlockPrefix*>(const_cast<char*>(static_cast<const char*>(block)) -
                                          sizeof(BlockPrefix));
}

// All allocating calls come through here, so they share the counters and the prefix. A request for
// 0 bytes still gets a block of its own, because the prefix is always allocated, and it counts as
// live.
void* Allocate(SIZE_T bytes, bool zero) {
    if (ce::detail::ShouldFail(ce::detail::Fault::HeapAlloc) || bytes > kLargestBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* raw = zero ? std::calloc(1, sizeof(BlockPrefix) + bytes)
                     : std::malloc(sizeof(BlockPrefix) + bytes);
    if (!raw) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* prefix = static_cast<BlockPrefix*>(raw);
    prefix->size = bytes;
    prefix->magic = kLiveMagic;
    // Relaxed order is enough, as the counters are plain tallies and no other data is published
    // through them.
    g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
    g_liveBytes.fetch_add(static_cast<long long>(bytes), std::memory_order_relaxed);
    g_lastSize.store(bytes, std::memory_order_relaxed);
    return prefix + 1;
}

// Freeing null succeeds and leaves the counters alone.
bool Release(void* block) {
    if (!block)
        return true;
    BlockPrefix* prefix = PrefixOf(block);
    if (prefix->magic != kLiveMagic) {
        // A double free or a foreign pointer: refuse rather than corrupt.
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    prefix->magic = kFreedMagic;
    g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    // The size lives in the prefix, so it has to be read before the memory is given back.
    g_liveBytes.fetch_sub(static_cast<long long>(prefix->size), std::memory_order_relaxed);
    std::free(prefix);
    return true;
}

}  // namespace

extern "C" {

HANDLE GetProcessHeap() { return ProcessHeap(); }

void* HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    if (heap != ProcessHeap()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return Allocate(bytes, (flags & HEAP_ZERO_MEMORY) != 0);
}

BOOL HeapFree(HANDLE heap, DWORD, void* block) {
    if (heap != ProcessHeap()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return Release(block) ? TRUE : FALSE;
}

// Gives the size as requested, not rounded up. A wrong heap or a null block gives the largest
// SIZE_T value, and the last error is not set.
SIZE_T HeapSize(HANDLE heap, DWORD, const void* block) {
    if (heap != ProcessHeap() || !block)
        return static_cast<SIZE_T>(-1);
    return PrefixOf(block)->size;
}

void* LocalAlloc(UINT flags, SIZE_T bytes) { return Allocate(bytes, (flags & LMEM_ZEROINIT) != 0); }

// The result is reversed from HeapFree: null means success, and the block itself comes back when
// it was refused.
void* LocalFree(void* block) { return Release(block) ? nullptr : block; }

// These blocks have the same prefix as those of HeapAlloc and LocalAlloc, so any of the freeing
// calls accepts them.
void* ce_malloc(size_t bytes) { return Allocate(bytes, false); }

void ce_free(void* block) { Release(block); }

}  // extern "C"

namespace ce {
long HeapBlocksInUse() { return g_liveBlocks.load(); }
}  // namespace ce

namespace ce::testing {
long LiveHeapBlocks() { return g_liveBlocks.load(); }
long long LiveHeapBytes() { return g_liveBytes.load(); }
// The size of the latest successful request. Frees and failed requests leave it unchanged.
SIZE_T LastHeapAllocationSize() { return g_lastSize.load(); }
}  // namespace ce::testing
