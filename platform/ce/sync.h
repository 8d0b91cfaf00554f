// Critical sections, as the platform's.
#pragma once

#include "platform/ce/types.h"

// Five words, as on the device. The stand-in keeps its whole state in the
// record itself (no handle behind it), so a bytewise copy of a section that
// nobody holds is a free section too.
struct CRITICAL_SECTION {
    DWORD LockCount;     // entries by the owner not yet left
    HANDLE OwnerThread;  // the owning thread, null when free
    HANDLE hCrit;        // unused by the stand-in
    DWORD needtrap;      // unused by the stand-in
    DWORD dwContentions; // times a thread had to wait for it
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;

extern "C" {
CE_API void InitializeCriticalSection(LPCRITICAL_SECTION section);
CE_API void DeleteCriticalSection(LPCRITICAL_SECTION section);
// Recursive: the owner may enter again and leaves as often as it entered.
CE_API void EnterCriticalSection(LPCRITICAL_SECTION section);
CE_API void LeaveCriticalSection(LPCRITICAL_SECTION section);
// Pauses the calling thread for `milliseconds`. Tests can have the pause
// recorded and skipped (ce::testing::SkipSleeps).
CE_PLATFORM_API void CE_WINAPI Sleep(DWORD milliseconds);
}
