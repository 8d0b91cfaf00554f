// GetMediaType on any path with any generic filter and hide filter. The
// input is UTF-16LE units; units 0x0001 separate the path, the client's
// generic filter and the hide filter (string setting 14). Whatever they
// hold, the answer is a code of the extension table, the generic code or
// "not supported", the same on a second call, and nothing is left on the
// heap.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "global/Engines.h"
#include "global/ULC_Global.h"
#include "platform/ce/registry.h"
#include "platform/testing/testing.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "media_type_fuzz: %s\n", what);
        std::abort();
    }
}

bool IsKnownCode(uint32_t code) {
    static const uint32_t kCodes[] = {0x10001,          0x10002,
                                      0x10003,          0x10004,
                                      0x10005,          0x10006,
                                      0x20001,          0x20002,
                                      0x20003,          0x20004,
                                      0x20005,          0x20006,
                                      0x20008,          0x20009,
                                      0x2000A,          0x30001,
                                      0x30009,          0x40001,
                                      0x40002,          0x40003,
                                      0x40004,          0x40005,
                                      0x40006,          0x50001,
                                      0x50002,          kMediaGenericObject,
                                      kMediaUnsupported};
    for (uint32_t c : kCodes)
        if (c == code)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string fields[3];
    int field = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit == 1 && field < 2) {
            ++field;
            continue;
        }
        if (unit != 0) // the texts end at their NUL
            fields[field] += unit;
    }
    long blocks = ce::testing::LiveHeapBlocks();
    ULC_Global* global = ULC_Global::GetGlobal();
    Check(global != nullptr, "no singleton");
    global->genericTypeFilter = fields[1].c_str();
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Corvane\\CorVane MMS UA\\Config\\UI", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        RegSetValueExW(key, u"FilterForGenericObjPickerHide", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(fields[2].c_str()),
                       static_cast<DWORD>((fields[2].size() + 1) * 2));
        RegCloseKey(key);
    }
    uint32_t code = GetMediaType(fields[0].c_str(), 0);
    Check(IsKnownCode(code), "a code outside the table");
    Check(GetMediaType(fields[0].c_str(), 1) == code, "the second argument changed the answer");
    if (fields[0].find(u'.') == std::u16string::npos)
        Check(code == kMediaUnsupported, "a path without a dot was supported");
    ULC_Global::DestroyGlobal();
    Check(ce::testing::LiveHeapBlocks() <= blocks, "heap blocks left behind");
    return 0;
}
