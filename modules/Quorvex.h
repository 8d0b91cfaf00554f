// The stand-in engine module "Quorvex.dll": the six entries the library
// calls, and a few more through which the simulator and the tests make an
// engine call the callbacks it was handed (always through its own copy of
// the table, as a real engine would).
//
// An engine refuses on purpose when the device registry says so, under
// HKEY_LOCAL_MACHINE\Software\Quorvex: "FailCreate"=dword:1 makes the create
// entries answer 0, "FailInit"=dword:1 makes the init entries answer 0.
#pragma once

#include <cstdint>

#include "global/Engines.h"
#include "platform/ce/types.h"

inline constexpr const char16_t* kQuorvexKey = u"\\Software\\Quorvex";

// What one engine was handed at its initialisation.
struct QuorvexEngineInfo {
    int32_t video;             // 1 for a video engine
    int32_t initialised;       // its init entry succeeded
    HINSTANCE instance;        // the instance handle passed
    WCHAR decoderFolder[260];  // the folder passed, cut to fit
    uint32_t slotsSet;         // bit n: callback slot n was not null
    EngineCallbacks callbacks; // the engine's copy
};

// What the module's entries were asked since it was loaded.
struct QuorvexStats {
    int32_t creates;
    int32_t inits;
    int32_t releases;
    int32_t releasesOfNoEngine; // release entries called with handle 0
    int32_t liveEngines;
    uint32_t lastInitHandle;
};

extern "C" {
// 1 and *out filled for a live engine, else 0.
typedef int32_t (*QvxEngineInfoFn)(uint32_t handle, QuorvexEngineInfo* out);
typedef int32_t (*QvxStatsFn)(QuorvexStats* out);
// Each makes the engine call one callback of its copy of the table: 1 and
// the callback's answer in *out, or 0 when the engine is not live and
// initialised or its slot is null.
typedef int32_t (*QvxQueryRightsFn)(uint32_t handle, RightsStatus* out, const WCHAR* path,
                                    int32_t mode);
typedef int32_t (*QvxCreateBitmapFn)(uint32_t handle, int32_t width, int32_t height,
                                     int32_t bitsPerPixel, void** out);
typedef int32_t (*QvxFreeBitmapFn)(uint32_t handle, void* block);
typedef int32_t (*QvxIsDrmSupportedFn)(uint32_t handle, uint32_t* out);
typedef int32_t (*QvxCheckDrmFileFn)(uint32_t handle, const WCHAR* path, int32_t flag, HWND owner,
                                     int32_t* out);
typedef int32_t (*QvxVerifyDrmUseFn)(uint32_t handle, const WCHAR* path, int32_t* out);
typedef int32_t (*QvxGetMediaTypeFn)(uint32_t handle, const WCHAR* path, uint32_t* out);
// Decodes an I420 frame (Y, then U, then V, each plane's rows packed; the
// chroma planes (width + 1) / 2 by (height + 1) / 2) into a 24-bit bitmap of
// the table's CreateBitmap through its ConvertYuvToBgr; with bottomUp the
// frame's rows are stored last row first. 1 and the block in *bitmap (to be
// given back through QvxFreeBitmap), or 0. An odd last row or column stays
// black, as the conversion leaves it.
typedef int32_t (*QvxConvertFrameFn)(uint32_t handle, const uint8_t* frame, int32_t width,
                                     int32_t height, int32_t bottomUp, void** bitmap);
}
