// The stand-in engine module. Engines live in a small static table (a handle
// is its place + 1), so an engine left behind by a failed initialisation
// costs no heap; the module's state starts afresh with every load.
#include "modules/Quorvex.h"

#include <cstring>

#include "platform/ce/bitmap.h"
#include "platform/ce/heap.h"
#include "platform/ce/registry.h"
#include "platform/ce/wstring.h"

#if defined(_WIN32)
#define QVX_EXPORT extern "C" __declspec(dllexport)
#else
#define QVX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// Also the largest valid handle: places 0 to 7 answer to handles 1 to 8, and 0 is left to mean no
// engine.
constexpr int kEngines = 8;

struct Engine {
    bool live;
    QuorvexEngineInfo info;
};

Engine g_engines[kEngines];
// creates, inits and releases go up before any check, so refused calls count too; liveEngines
// moves only when a place is taken or given up.
QuorvexStats g_stats;

// Only a REG_DWORD other than 0 refuses; a missing key, a missing value or another type lets the
// call go on. The registry is read at each call, so a change needs no reload.
bool Refuses(const char16_t* value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kQuorvexKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD data = 0, type = 0, size = sizeof data;
    bool refuses = RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&data),
                                    &size) == ERROR_SUCCESS &&
                   type == REG_DWORD && data != 0;
    RegCloseKey(key);
    return refuses;
}

// A place given up and taken again answers to the same number, so a handle is good only until its
// release.
Engine* Find(uint32_t handle) {
    if (handle == 0 || handle > kEngines || !g_engines[handle - 1].live)
        return nullptr;
    return &g_engines[handle - 1];
}

// An initialised engine, for the calls through its table.
const EngineCallbacks* Table(uint32_t handle) {
    Engine* e = Find(handle);
    return e && e->info.initialised ? &e->info.callbacks : nullptr;
}

uint32_t Create(bool video) {
    ++g_stats.creates;
    if (Refuses(u"FailCreate"))
        return 0;
    for (int i = 0; i < kEngines; ++i)
        if (!g_engines[i].live) {
            // Clears what the former holder left, above all initialised, so that Table refuses the
            // new engine until its own Init.
            g_engines[i] = Engine{};
            g_engines[i].live = true;
            g_engines[i].info.video = video;
            ++g_stats.liveEngines;
            return static_cast<uint32_t>(i + 1);
        }
    return 0;
}

int32_t Init(bool video, uint32_t handle, const WCHAR* folder, HINSTANCE instance,
             const EngineCallbacks* callbacks) {
    ++g_stats.inits;
    g_stats.lastInitHandle = handle;
    Engine* e = Find(handle);
    // An audio handle given to Video_Init gets 0, and the reverse. A refused init leaves the
    // engine live, so it holds its place until released.
    if (!e || e->info.video != video || !callbacks || Refuses(u"FailInit"))
        return 0;
    // The table lives on the caller's stack for this call only.
    e->info.callbacks = *callbacks;
    // Reads the copy as an array of pointers, so EngineCallbacks must stay a plain run of
    // pointer-sized members. With slots 0 and 2 set, slotsSet becomes 1 + 4 = 5.
    const void* const* slots = reinterpret_cast<const void* const*>(&e->info.callbacks);
    e->info.slotsSet = 0;
    for (int s = 0; s < kEngineCallbackSlots; ++s)
        if (slots[s])
            e->info.slotsSet |= 1u << s;
    e->info.instance = instance;
    ce_wcscpyn(e->info.decoderFolder, folder ? folder : u"", 260);
    e->info.initialised = 1;
    return 1;
}

// object points at a variable holding the handle, which is read but not reset. A null pointer and
// a handle of 0 both count as a release of no engine; an unknown handle answers 0 without that
// count.
int32_t Release(void* object) {
    ++g_stats.releases;
    uint32_t handle = object ? *static_cast<const uint32_t*>(object) : 0;
    if (handle == 0) {
        ++g_stats.releasesOfNoEngine;
        return 0;
    }
    Engine* e = Find(handle);
    if (!e)
        return 0;
    e->live = false;
    --g_stats.liveEngines;
    return 1;
}

} // namespace

QVX_EXPORT BOOL CE_WINAPI DllMain(HINSTANCE, DWORD, void*) {
    return TRUE;
}

QVX_EXPORT uint32_t GetAudioEngine() {
    return Create(false);
}
QVX_EXPORT int32_t Audio_Init(uint32_t handle, const WCHAR* folder, HINSTANCE instance,
                              const EngineCallbacks* callbacks) {
    return Init(false, handle, folder, instance, callbacks);
}
QVX_EXPORT int32_t UnInit(void* engine) {
    return Release(engine);
}
QVX_EXPORT uint32_t GetVideoEngine() {
    return Create(true);
}
QVX_EXPORT int32_t Video_Init(uint32_t handle, const WCHAR* folder, HINSTANCE instance,
                              const EngineCallbacks* callbacks) {
    return Init(true, handle, folder, instance, callbacks);
}
QVX_EXPORT int32_t DestroyVideoEngine(void* engine) {
    return Release(engine);
}

// Goes through Find, not Table, so an engine whose init was refused can be inspected too.
QVX_EXPORT int32_t QvxEngineInfo(uint32_t handle, QuorvexEngineInfo* out) {
    Engine* e = Find(handle);
    if (!e || !out)
        return 0;
    *out = e->info;
    return 1;
}

QVX_EXPORT int32_t QvxStats(QuorvexStats* out) {
    if (!out)
        return 0;
    *out = g_stats;
    return 1;
}

QVX_EXPORT int32_t QvxQueryRights(uint32_t handle, RightsStatus* out, const WCHAR* path,
                                  int32_t mode) {
    const EngineCallbacks* t = Table(handle);
    if (!t || !t->queryRights)
        return 0;
    t->queryRights(out, path, mode);
    return 1;
}

QVX_EXPORT int32_t QvxCreateBitmap(uint32_t handle, int32_t width, int32_t height,
                                   int32_t bitsPerPixel, void** out) {
    const EngineCallbacks* t = Table(handle);
    if (!t || !t->createBitmap || !out)
        return 0;
    *out = t->createBitmap(width, height, bitsPerPixel);
    return 1;
}

QVX_EXPORT int32_t QvxFreeBitmap(uint32_t handle, void* block) {
    const EngineCallbacks* t = Table(handle);
    if (!t || !t->freeBitmap)
        return 0;
    t->freeBitmap(block);
    return 1;
}

QVX_EXPORT int32_t QvxIsDrmSupported(uint32_t handle, uint32_t* out) {
    const EngineCallbacks* t = Table(handle);
    if (!t || !t->isDrmSupported || !out)
        return 0;
    *out = t->isDrmSupported();
    return 1;
}

QVX_EXPORT int32_t QvxCheckDrmFile(uint32_t handle, const WCHAR* path, int32_t flag, HWND owner,
                                   int32_t* out) {
    const EngineCallbacks* t = Table(handle);
    if (!t || !t->checkDrmFile || !out)
        return 0;
    *out = t->checkDrmFile(path, flag, owner);
    return 1;
}

QVX_EXPORT int32_t QvxVerifyDrmUse(uint32_t handle, const WCHAR* path, int32_t* out) {
    const EngineCallbacks* t = Table(handle);
    if (!t || !t->verifyDrmUse || !out)
        return 0;
    *out = t->verifyDrmUse(path);
    return 1;
}

QVX_EXPORT int32_t QvxGetMediaType(uint32_t handle, const WCHAR* path, uint32_t* out) {
    const EngineCallbacks* t = Table(handle);
    if (!t || !t->getMediaType || !out)
        return 0;
    *out = t->getMediaType(path, 1);
    return 1;
}

QVX_EXPORT int32_t QvxConvertFrame(uint32_t handle, const uint8_t* frame, int32_t width,
                                   int32_t height, int32_t bottomUp, void** bitmap) {
    const EngineCallbacks* t = Table(handle);
    // The limit of 16384 keeps the scratch picture at 805306368 bytes at most, which fits even a
    // 32-bit size_t.
    if (!t || !t->createBitmap || !t->freeBitmap || !t->convertYuvToBgr || !frame || !bitmap ||
        width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return 0;
    void* block = t->createBitmap(width, height, 24);
    if (!block)
        return 0;
    // For 5 by 3, Y takes 15 bytes, cw is 3 and ch is 2, so U starts at 15, V at 21, and the
    // caller must supply 27 bytes.
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    const uint8_t* y = frame;
    const uint8_t* u = y + w * h;
    const uint8_t* v = u + cw * ch;
    // The conversion writes top-down rows of 3 * width bytes; the bitmap's
    // rows are 4-byte aligned and bottom-up, so the frame goes through a
    // scratch picture.
    auto* scratch = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, w * h * 3));
    // The caller has not been given the block yet, so it must go back here.
    if (!scratch) {
        t->freeBitmap(block);
        return 0;
    }
    t->convertYuvToBgr(scratch, width, y, u, v, width, static_cast<int32_t>(cw), width,
                       bottomUp ? -height : height);
    // Rounds up to a multiple of 4: width 5 has 15 bytes of pixels in a row of 16.
    const size_t row = (w * 3 + 3) / 4 * 4;
    // Relies on createBitmap placing the pixels straight after a BITMAPINFOHEADER.
    uint8_t* pixels = static_cast<uint8_t*>(block) + sizeof(BITMAPINFOHEADER);
    for (size_t r = 0; r < h; ++r)
        std::memcpy(pixels + (h - 1 - r) * row, scratch + r * w * 3, w * 3);
    HeapFree(GetProcessHeap(), 0, scratch);
    *bitmap = block;
    return 1;
}
