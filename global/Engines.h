// The media engines: the instance objects the client receives, the table of
// callbacks handed to the engine module, and the engine module's entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "global/ULC_Global.h"
#include "platform/ce/types.h"

// Opaque to the library: one engine handle, 0 until the create entry gives
// one. Allocated and freed by the library, released by the engine's release
// entry.
class ULC_AudioEngine {
  public:
    uint32_t handle;
};
class ULC_VideoEngine {
  public:
    uint32_t handle;
};

// The callbacks, as the engine calls them.
typedef void (*QueryRightsFn)(RightsStatus* out, const WCHAR* path, int32_t mode);
typedef void* (*CreateBitmapFn)(int32_t width, int32_t height, int32_t bitsPerPixel);
typedef void (*FreeBitmapFn)(void* block);
typedef uint32_t (*IsDrmSupportedFn)();
typedef int32_t (*CheckDrmFileFn)(const WCHAR* path, int32_t flag, HWND owner);
typedef int32_t (*VerifyDrmUseFn)(const WCHAR* path);
typedef uint32_t (*GetMediaTypeFn)(const WCHAR* path, int32_t unused);
typedef void (*ConvertYuvToBgrFn)(uint8_t* destination, int32_t destinationStride, const uint8_t* y,
                                  const uint8_t* u, const uint8_t* v, int32_t yStride,
                                  int32_t uvStride, int32_t width, int32_t height);

// Eight slots, zero-filled and then set for the kind of instance. Built for
// the engine's initialisation call only: the engine copies it.
struct EngineCallbacks {
    QueryRightsFn queryRights;         // 0
    CreateBitmapFn createBitmap;       // 1
    FreeBitmapFn freeBitmap;           // 2
    IsDrmSupportedFn isDrmSupported;   // 3
    CheckDrmFileFn checkDrmFile;       // 4
    VerifyDrmUseFn verifyDrmUse;       // 5
    GetMediaTypeFn getMediaType;       // 6: audio instances only
    ConvertYuvToBgrFn convertYuvToBgr; // 7: the video instance only
};
constexpr int kEngineCallbackSlots = 8;

// The engine module's entries.
typedef uint32_t (*EngineCreateFn)();
typedef int32_t (*EngineInitFn)(uint32_t handle, const WCHAR* decoderFolder, HINSTANCE instance,
                                const EngineCallbacks* callbacks);
typedef int32_t (*EngineReleaseFn)(void* engine);

#if UINTPTR_MAX == 0xFFFFFFFF
static_assert(sizeof(ULC_AudioEngine) == 4 && sizeof(ULC_VideoEngine) == 4);
static_assert(sizeof(EngineCallbacks) == 32, "eight 32-bit function pointers");
static_assert(offsetof(EngineCallbacks, queryRights) == 0);
static_assert(offsetof(EngineCallbacks, createBitmap) == 4);
static_assert(offsetof(EngineCallbacks, freeBitmap) == 8);
static_assert(offsetof(EngineCallbacks, isDrmSupported) == 12);
static_assert(offsetof(EngineCallbacks, checkDrmFile) == 16);
static_assert(offsetof(EngineCallbacks, verifyDrmUse) == 20);
static_assert(offsetof(EngineCallbacks, getMediaType) == 24);
static_assert(offsetof(EngineCallbacks, convertYuvToBgr) == 28);
#endif
static_assert(sizeof(EngineCallbacks) == kEngineCallbackSlots * sizeof(void*));

// Media type codes: the category in the high 16 bits.
constexpr uint32_t kMediaUnsupported = 0xFFFF0000u;
constexpr uint32_t kMediaGenericObject = 0x70000u;
constexpr uint32_t MediaCategory(uint32_t code) {
    return code >> 16;
}

// The callbacks (global/EngineCallbacks.cpp, global/YuvToBgr.cpp).
//
// mode 0: the rights template with third 1, second 0 when DRM checks are on
// and the file is protected and may be used; modes 1 and 2: {0, 0, 1};
// other modes and a null out leave it alone.
void QueryRights(RightsStatus* out, const WCHAR* path, int32_t mode);
// A zeroed bitmap block (header, palette, rows) from local memory; null for
// a zero or negative size or bit count, or a block larger than 32 bits can
// count.
void* CreateBitmap(int32_t width, int32_t height, int32_t bitsPerPixel);
// Frees a block of CreateBitmap; null, 0xFFFFFFFF and 0xFFFFFFFE are ignored.
void FreeBitmap(void* block);
// The setting IsSupportDrm.
uint32_t IsDrmSupported();
// 0: no DRM support or the file is not protected (or missing); 3: protected
// and may be forwarded; 1: protected and may not.
int32_t CheckDrmFile(const WCHAR* path, int32_t flag, HWND owner);
// 1 when the file may be used (or is not protected), else 0.
int32_t VerifyDrmUse(const WCHAR* path);
// The media type code of a file, from its extension and the two filters.
uint32_t GetMediaType(const WCHAR* path, int32_t unused);
// I420 to 24-bit blue-green-red (see global/YuvToBgr.h).
void ConvertYuvToBgr(uint8_t* destination, int32_t destinationStride, const uint8_t* y,
                     const uint8_t* u, const uint8_t* v, int32_t yStride, int32_t uvStride,
                     int32_t width, int32_t height);
