// Critical sections over an atomic owner word.
#include <cstring>
#include <thread>

#include "platform/ce/sync.h"

namespace {

// A non-null word that tells the threads apart.
HANDLE CurrentThread() {
    // Only the address matters: each living thread has its own tag.
    thread_local char tag;
    return &tag;
}

} // namespace

extern "C" {

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    std::memset(section, 0, sizeof *section);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    std::memset(section, 0, sizeof *section);
}

// Takes the section by swapping a null owner for this thread, yielding between tries. Nested
// entries only raise LockCount.
void EnterCriticalSection(LPCRITICAL_SECTION section) {
    HANDLE self = CurrentThread();
    // Only the thread itself ever stores its own tag, so a match proves ownership and LockCount
    // needs no atomic access.
    if (__atomic_load_n(&section->OwnerThread, __ATOMIC_ACQUIRE) == self) {
        ++section->LockCount;
        return;
    }
    bool waited = false;
    for (;;) {
        HANDLE expected = nullptr;
        if (__atomic_compare_exchange_n(&section->OwnerThread, &expected, self, false,
                                        __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            break;
        if (!waited) {
            // Counted once per waiting call, not once per try.
            __atomic_add_fetch(&section->dwContentions, 1, __ATOMIC_RELAXED);
            waited = true;
        }
        std::this_thread::yield();
    }
    section->LockCount = 1;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    if (__atomic_load_n(&section->OwnerThread, __ATOMIC_RELAXED) != CurrentThread() ||
        section->LockCount == 0)
        return; // not held by this thread
    // Two entries need two leaves. The release store pairs with the acquire in
    // EnterCriticalSection, so the next owner sees this one's writes.
    if (--section->LockCount == 0)
        __atomic_store_n(&section->OwnerThread, nullptr, __ATOMIC_RELEASE);
}

} // extern "C"
