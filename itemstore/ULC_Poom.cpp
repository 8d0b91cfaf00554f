#include "itemstore/ULC_Poom.h"

#include <cstddef>

ULC_Poom::ULC_Poom(poom_type kind) : m_folder(nullptr), m_items(nullptr), m_kind(kind) {
#if UINTPTR_MAX == 0xFFFFFFFF
    // The exported layout on the device.
    static_assert(sizeof(ULC_Poom) == 12);
    static_assert(offsetof(ULC_Poom, m_folder) == 0);
    static_assert(offsetof(ULC_Poom, m_items) == 4);
    static_assert(offsetof(ULC_Poom, m_kind) == 8);
#endif
    static_assert(sizeof(poom_type) == 4);
}

poom_type ULC_Poom::Type() const { return m_kind; }
