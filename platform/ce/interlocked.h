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
