// The callbacks that the engines call: rights, bitmaps, DRM and media types.
#include <cstdint>
#include <cstring>

#include "global/Engines.h"
#include "global/Settings.h"
#include "global/ULC_Global.h"
#include "itemstore/FileUtil.h"
#include "platform/ce/bitmap.h"
#include "platform/ce/drm.h"
#include "platform/ce/heap.h"
#include "platform/ce/wstring.h"
#include "strings/TextUtil.h"

namespace {

constexpr LONG kPixelsPerMetre = 3780; // 96 dots per inch

struct MediaTypeRow {
    const WCHAR* extension;
    uint32_t code;
};

// In lookup order.
constexpr MediaTypeRow kMediaTypes[] = {
    {u".jpg", 0x10001},  {u".jpeg", 0x10001}, {u".gif", 0x10002},  {u".png", 0x10003},
    {u".bmp", 0x10004},  {u".wbmp", 0x10005}, {u".mid", 0x20001},  {u".midi", 0x20001},
    {u".wav", 0x20002},  {u".amr", 0x20003},  {u".mp3", 0x20004},  {u".mp3d", 0x20004},
    {u".wma", 0x20005},  {u".vcf", 0x50001},  {u".vcs", 0x50002},  {u".qcp", 0x20006},
    {u".rmi", 0x20001},  {u".awb", 0x20008},  {u".aac", 0x20009},  {u".m4a", 0x2000A},
    {u".txt", 0x30001},  {u".html", 0x30009}, {u".xml", 0x30009},  {u".xhtml", 0x30009},
    {u".htm", 0x30009},  {u".svg", 0x10006},  {u".svgz", 0x10006}, {u".mp4", 0x40001},
    {u".3gp", 0x40005},  {u".3g2", 0x40006},  {u".wmv", 0x40002},  {u".mpg", 0x40004},
    {u".mpeg", 0x40004}, {u".asf", 0x40003},
};

// A special value an engine may hand back instead of a block.
bool IsBitmapSentinel(const void* block) {
    auto value = reinterpret_cast<uintptr_t>(block);
    return value == 0xFFFFFFFFu || value == 0xFFFFFFFEu || value == UINTPTR_MAX ||
           value == UINTPTR_MAX - 1;
}

} // namespace

void QueryRights(RightsStatus* out, const WCHAR* path, int32_t mode) {
    if (!out)
        return;
    if (mode == 1 || mode == 2) {
        *out = {0, 0, 1};
        return;
    }
    if (mode != 0)
        return;
    ULC_Global* global = ULC_Global::GetGlobal();
    if (!global)
        return; // no template to answer from
    *out = *global->rightsTemplate;
    out->third = 1;
    if (global->drmCheckEnabled && CheckDrmFile(path, 0, nullptr) && VerifyDrmUse(path))
        out->second = 0;
    else
        out->second = global->rightsTemplate->second;
}

void* CreateBitmap(int32_t width, int32_t height, int32_t bitsPerPixel) {
    if (width == 0 || height == 0)
        return nullptr;
    // Sizes come from an engine: a negative one, or a block that 32 bits
    // cannot count, gives no block rather than a short one.
    if (width < 0 || height < 0 || bitsPerPixel < 0)
        return nullptr;
    uint64_t palette = bitsPerPixel <= 8 ? uint64_t{1} << bitsPerPixel : 0;
    uint64_t rowWords =
        (static_cast<uint64_t>(width) * static_cast<uint64_t>(bitsPerPixel) + 31) / 32;
    // One row alone must fit the 32-bit block; that also keeps the product
    // below 2^61, where 64 bits cannot wrap back to a small block.
    if (rowWords > UINT32_MAX / 4)
        return nullptr;
    uint64_t size = (rowWords * static_cast<uint64_t>(height) + palette + 10) * 4;
    if (size > UINT32_MAX)
        return nullptr;
    auto* header = static_cast<BITMAPINFOHEADER*>(LocalAlloc(LPTR, static_cast<SIZE_T>(size)));
    if (!header)
        return nullptr;
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(bitsPerPixel);
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(size);
    header->biXPelsPerMeter = kPixelsPerMetre;
    header->biYPelsPerMeter = kPixelsPerMetre;
    header->biClrUsed = static_cast<DWORD>(palette);
    header->biClrImportant = 0;
    return header;
}

void FreeBitmap(void* block) {
    if (!block || IsBitmapSentinel(block))
        return;
    LocalFree(block);
}

uint32_t IsDrmSupported() {
    return GetDwordSetting(ulc_setting::dword::kIsSupportDrm);
}

int32_t CheckDrmFile(const WCHAR* path, int32_t flag, HWND owner) {
    if (GetDwordSetting(ulc_setting::dword::kIsSupportDrm) == 0)
        return 0;
    BOOL isDrm = FALSE;
    if (!IsFilePresent(path) || FileDrmIsDRM(path, &isDrm) < 0 || !isDrm)
        return 0;
    DWORD status = 0;
    HRESULT hr =
        FileDrmVerifyRights(owner, path, FDRRF_FORWARD, flag == 0 ? FDRVF_NOUI : 0, &status);
    return hr >= 0 ? 3 : 1;
}

int32_t VerifyDrmUse(const WCHAR* path) {
    if (CheckDrmFile(path, 0, nullptr) == 0)
        return 1;
    DWORD right;
    switch (MediaCategory(GetMediaType(path, 1))) {
    case 1:
        right = FDRRF_DISPLAY;
        break;
    case 2:
    case 4:
        right = FDRRF_PLAY;
        break;
    default:
        // A protected file of another kind: no right covers its use.
        return 0;
    }
    DWORD status = 0;
    return FileDrmVerifyRights(nullptr, path, right, FDRVF_NOUI, &status) >= 0 ? 1 : 0;
}

uint32_t GetMediaType(const WCHAR* path, int32_t) {
    if (!path || !*path)
        return kMediaUnsupported;
    CString extension;
    SplitPath(path, nullptr, nullptr, &extension);
    if (extension.IsEmpty())
        return kMediaUnsupported;
    // File names on the device keep their case but are matched without it:
    // a camera's IMG_0001.JPG is a picture as much as a.jpg.
    for (const MediaTypeRow& row : kMediaTypes)
        if (ce_wcsicmp(extension, row.extension) == 0)
            return row.code;

    CString probe = extension + u";";
    if (probe.Length() != extension.Length() + 1)
        return kMediaUnsupported; // no memory for the probe
    WCHAR* text = probe.GetWriteBuffer(probe.Length());
    if (!text)
        return kMediaUnsupported;
    for (int i = 0; i < probe.Length(); ++i)
        text[i] = ce_towlower(text[i]);
    probe.ReleaseWriteBuffer(probe.Length());

    ULC_Global* global = ULC_Global::GetGlobal();
    if (!global)
        return kMediaUnsupported;
    const CString& filter = global->genericTypeFilter;
    if (CString::FindText(filter, probe))
        return kMediaGenericObject;
    if (ce_wcscmp(filter, u"*") == 0) {
        CString hidden;
        GetStringSetting(ulc_setting::string::kFilterForGenericObjPickerHide, hidden);
        if (!CString::FindText(hidden, probe))
            return kMediaGenericObject;
    }
    return kMediaUnsupported;
}
