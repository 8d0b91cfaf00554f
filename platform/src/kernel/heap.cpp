// The process heap. Blocks carry a small prefix with their size so the heap
// can answer HeapSize and count what is live; the allocation itself is the
// host's malloc, so the sanitizers see every block. Outside the sanitizers
// each thread keeps a few freed blocks of each small size for its next
// allocations of that size (a look-aside list, as device heaps keep), which
// spares the host allocator the round trip for blocks its own cache does not
// take (the colour conversion's 1 KB tables, for one).
#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ULC_HEAP_LOOKASIDE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
#define ULC_HEAP_LOOKASIDE 0
#endif
#endif
#ifndef ULC_HEAP_LOOKASIDE
#define ULC_HEAP_LOOKASIDE 1
#endif

#include "platform/ce/device.h"
#include "platform/ce/heap.h"
#include "platform/src/internal.h"
#include "platform/testing/testing.h"

namespace {

// 16 bytes keeps the caller's block as aligned as malloc's own.
struct alignas(16) BlockPrefix {
    SIZE_T size;
    uint32_t magic;
};
static_assert(sizeof(BlockPrefix) == 16);

constexpr uint32_t kLiveMagic = 0x48656170; // "Heap"
constexpr uint32_t kFreedMagic = 0x46726565;
constexpr SIZE_T kLargestBlock = 0x7FFFFFFF;

int g_processHeapTag;
// The live blocks and bytes are per-thread counts (internal.h): a block
// allocated on one thread and freed on another leaves +1 and -1 that sum to 0.
std::atomic<SIZE_T> g_lastSize{0};

HANDLE ProcessHeap() {
    return &g_processHeapTag;
}

BlockPrefix* PrefixOf(const void* block) {
    return reinterpret_cast<BlockPrefix*>(const_cast<char*>(static_cast<const char*>(block)) -
                                          sizeof(BlockPrefix));
}

#if ULC_HEAP_LOOKASIDE
// Blocks of up to kLookasideLargest bytes (prefix included) are asked of the
// host in whole 16-byte steps, so that any freed block of a step fits every
// request of that step; each thread keeps at most kLookasideDepth of a step
// and kLookasideBytes in all, so a program's memory stays what it uses. The
// depth covers the colour conversion's five tables of one size.
constexpr size_t kLookasideStep = 16;
constexpr size_t kLookasideLargest = 2048;
constexpr size_t kLookasideSteps = kLookasideLargest / kLookasideStep;
constexpr unsigned kLookasideDepth = 8;
constexpr size_t kLookasideBytes = 32 * 1024;

struct FreeBlock {
    FreeBlock* next;
};

// Plain data, so that a thread reaches its list without a guard or a
// constructor; the list is emptied at the thread's end by Drain.
struct Lookaside {
    FreeBlock* heads[kLookasideSteps];
    unsigned char depth[kLookasideSteps];
    size_t bytes;
    enum : unsigned char { kUnused, kInUse, kGone } state;
};

__attribute__((tls_model("initial-exec"))) thread_local Lookaside t_lookaside;

void Drain() {
    Lookaside& list = t_lookaside;
    for (FreeBlock*& head : list.heads)
        while (FreeBlock* b = head) {
            head = b->next;
            std::free(b);
        }
    list.bytes = 0;
    // Blocks freed by thread-exit code after this go straight back.
    list.state = Lookaside::kGone;
}

struct DrainAtThreadEnd {
    ~DrainAtThreadEnd() { Drain(); }
};

// The step of a request of `total` bytes, or -1 when it is not kept.
long StepOf(size_t total) {
    return total <= kLookasideLargest ? static_cast<long>((total - 1) / kLookasideStep) : -1;
}
size_t SizeOfStep(long step) {
    return (static_cast<size_t>(step) + 1) * kLookasideStep;
}

void* HostAllocate(size_t total, bool zero) {
    const long step = StepOf(total);
    if (step < 0)
        return zero ? std::calloc(1, total) : std::malloc(total);
    Lookaside& list = t_lookaside;
    if (FreeBlock* b = list.heads[step]) {
        list.heads[step] = b->next;
        --list.depth[step];
        list.bytes -= SizeOfStep(step);
        if (zero)
            std::memset(b, 0, total);
        return b;
    }
    const size_t size = SizeOfStep(step);
    return zero ? std::calloc(1, size) : std::malloc(size);
}

void HostFree(void* raw, size_t total) {
    const long step = StepOf(total);
    Lookaside& list = t_lookaside;
    if (step < 0 || list.state == Lookaside::kGone || list.depth[step] >= kLookasideDepth ||
        list.bytes + SizeOfStep(step) > kLookasideBytes)
        return std::free(raw);
    if (list.state == Lookaside::kUnused) {
        thread_local DrainAtThreadEnd drain; // registered once per thread
        (void)drain;
        list.state = Lookaside::kInUse;
    }
    auto* b = static_cast<FreeBlock*>(raw);
    b->next = list.heads[step];
    list.heads[step] = b;
    ++list.depth[step];
    list.bytes += SizeOfStep(step);
}
#else
void* HostAllocate(size_t total, bool zero) {
    return zero ? std::calloc(1, total) : std::malloc(total);
}

void HostFree(void* raw, size_t) {
    std::free(raw);
}
#endif

void* Allocate(SIZE_T bytes, bool zero) {
    if (ce::detail::ShouldFail(ce::detail::Fault::HeapAlloc) || bytes > kLargestBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* raw = HostAllocate(sizeof(BlockPrefix) + bytes, zero);
    if (!raw) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* prefix = static_cast<BlockPrefix*>(raw);
    prefix->size = bytes;
    prefix->magic = kLiveMagic;
    ce::detail::AddToCount(ce::detail::kCountHeapBlocks, 1);
    ce::detail::AddToCount(ce::detail::kCountHeapBytes, static_cast<long long>(bytes));
    g_lastSize.store(bytes, std::memory_order_relaxed);
    return prefix + 1;
}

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
    ce::detail::AddToCount(ce::detail::kCountHeapBlocks, -1);
    ce::detail::AddToCount(ce::detail::kCountHeapBytes, -static_cast<long long>(prefix->size));
    HostFree(prefix, sizeof(BlockPrefix) + prefix->size);
    return true;
}

} // namespace

extern "C" {

HANDLE GetProcessHeap() {
    return ProcessHeap();
}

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

SIZE_T HeapSize(HANDLE heap, DWORD, const void* block) {
    if (heap != ProcessHeap() || !block)
        return static_cast<SIZE_T>(-1);
    return PrefixOf(block)->size;
}

void* LocalAlloc(UINT flags, SIZE_T bytes) {
    return Allocate(bytes, (flags & LMEM_ZEROINIT) != 0);
}

void* LocalFree(void* block) {
    return Release(block) ? nullptr : block;
}

void* ce_malloc(size_t bytes) {
    return Allocate(bytes, false);
}

void ce_free(void* block) {
    Release(block);
}

} // extern "C"

namespace ce {
long HeapBlocksInUse() {
    return static_cast<long>(detail::CountTotal(detail::kCountHeapBlocks));
}
} // namespace ce

namespace ce::testing {
long LiveHeapBlocks() {
    return HeapBlocksInUse();
}
long long LiveHeapBytes() {
    return detail::CountTotal(detail::kCountHeapBytes);
}
SIZE_T LastHeapAllocationSize() {
    return g_lastSize.load();
}
} // namespace ce::testing
