// The "ItemRefArray" block reader on any block a host may hand over: it reads
// within the block and returns exactly the identifiers it holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "itemstore/ULC_Poom.h"
#include "platform/ce/comhost.h"
#include "platform/ce/heap.h"
#include "tests/support/SiteDouble.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

uint32_t Word(const uint8_t* at) {
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr UINT kFormat = 0xC123;
    IUnknown* site = CeCreateSelectionSite(kFormat, data, size);
    Check(site != nullptr);
    long result;
    unsigned long* oids = nullptr;
    int count = -1;
    {
        ulctest::ExtensionDouble extension(site);
        site->Release();
        result = ULC_Poom::GetCurrentOID(&extension, &oids, count, kFormat);
    }
    if (result != S_OK) {
        Check(oids == nullptr && count <= 0);
        return 0;
    }
    // Success only for a block that holds its whole count.
    Check(size >= 4 && count >= 1);
    const uint32_t stated = Word(data);
    Check(stated == static_cast<uint32_t>(count));
    Check(static_cast<uint64_t>(count) * 8 + 4 <= size);
    for (int i = 0; i < count; ++i)
        Check(oids[i] == Word(data + 4 + 8 * i + 4));
    ce_free(oids);
    return 0;
}
