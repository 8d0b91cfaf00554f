// Atomic increment and decrement, as the platform's Interlocked functions.
#pragma once

#include "platform/ce/types.h"

// Both return the resulting value; the operation is a full barrier.
inline LONG InterlockedIncrement(LONG volatile* target) {
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}

inline LONG InterlockedDecrement(LONG volatile* target) {
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}

// The value as the last atomic change left it. The device reads an aligned
// 32-bit word in one access; here the read is an explicit atomic load, so a
// count that other threads change is never read plainly.
inline LONG InterlockedRead(LONG const volatile* target) {
    return __atomic_load_n(target, __ATOMIC_ACQUIRE);
}
