// COM and OLE automation of the device platform: interfaces as C++ abstract
// classes in the platform's slot order (QueryInterface, AddRef, Release
// first), GUIDs, HRESULTs, the runtime calls, system strings, global memory,
// streams and the shell's data-object interfaces.
#pragma once

#include <cstring>

#include "platform/ce/types.h"

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool operator==(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
    return a == b;
}

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// The HRESULT of a platform error number: FACILITY_WIN32 with the failure
// bit; 0 (and anything already negative as an HRESULT) passes unchanged.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
    return static_cast<HRESULT>(error) <= 0
               ? static_cast<HRESULT>(error)
               : static_cast<HRESULT>((error & 0x0000FFFFu) | 0x00070000u | 0x80000000u);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT CO_E_NOT_SUPPORTED = static_cast<HRESULT>(0x80004021);
constexpr HRESULT CO_E_NO_DATA_OBJECT = static_cast<HRESULT>(0x800004E1); // "no data object"
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001);
constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005);
constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001D);
constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001E);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// {00000000-0000-0000-C000-000000000046}
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {00000001-0000-0000-C000-000000000046}
constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {00020400-0000-0000-C000-000000000046}
constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {0000000C-0000-0000-C000-000000000046}
constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {0000010E-0000-0000-C000-000000000046}
constexpr IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {FC4801A3-2BA9-11CF-A229-00AA003D7352}
constexpr IID IID_IObjectWithSite = {
    0xFC4801A3, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};

struct IUnknown {
    virtual HRESULT CE_STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG CE_STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG CE_STDMETHODCALLTYPE Release() = 0;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CE_STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid,
                                                        void** object) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};

// Automation objects of the item store derive from IDispatch; its own four
// slots are never called by the library, and the stand-in answers E_NOTIMPL.
struct IDispatch : IUnknown {
    virtual HRESULT CE_STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE GetTypeInfo(UINT index, DWORD locale, void** typeInfo) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPWSTR* names, UINT count,
                                                       DWORD locale, LONG* ids) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE Invoke(LONG id, REFIID iid, DWORD locale, WORD flags,
                                                void* params, void* result, void* exception,
                                                UINT* argError) = 0;
};

// --- system strings (OLE automation) ---------------------------------------
// A BSTR points at its characters; the 32-bit byte length lies just before
// them, a NUL just after.
typedef WCHAR* BSTR;
extern "C" {
// Null for a null text or when memory runs out.
CE_PLATFORM_API BSTR CE_WINAPI SysAllocString(const WCHAR* text);
// `length` characters of `text` (NULs included); a null text gives that many
// zero characters. The block is on the process heap.
CE_PLATFORM_API BSTR CE_WINAPI SysAllocStringLen(const WCHAR* text, UINT length);
// Characters (not bytes); 0 for null.
CE_PLATFORM_API UINT CE_WINAPI SysStringLen(BSTR text);
// A null string is accepted.
CE_PLATFORM_API void CE_WINAPI SysFreeString(BSTR text);
}

// --- the runtime -------------------------------------------------------------
extern "C" {
// Per thread. The first call answers S_OK, a repeated one S_FALSE (the
// library stays initialised); a call with the other concurrency model
// answers RPC_E_CHANGED_MODE.
CE_PLATFORM_API HRESULT CE_WINAPI CoInitializeEx(void* reserved, DWORD coInit);
CE_PLATFORM_API void CE_WINAPI CoUninitialize();
// Creates an object of a class registered with ce::RegisterInprocClass.
// CO_E_NOTINITIALIZED on a thread that did not initialise COM,
// REGDB_E_CLASSNOTREG for an unknown class, CLASS_E_NOAGGREGATION with an
// outer object, E_POINTER for a null object pointer. Only in-process servers
// exist: a context without CLSCTX_INPROC_SERVER finds no class. On failure
// *object is null.
CE_PLATFORM_API HRESULT CE_WINAPI CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context,
                                                   REFIID iid, void** object);
// A new random GUID (version 4), or the next of the fixed sequence (see
// ce::SetGuidSequence). On failure the GUID is left untouched.
CE_PLATFORM_API HRESULT CE_WINAPI CoCreateGuid(GUID* guid);
}

namespace ce {
// The class objects the runtime creates objects from. The factory is
// AddRef'd; a null factory removes the class. Registered classes stay until
// ResetPlatform, except the item store's own, which the platform registers
// itself.
CE_API void RegisterInprocClass(REFCLSID clsid, IClassFactory* factory);
// Makes CoCreateGuid reproducible: the next call gives `first`, each later
// one the previous GUID with its last eight bytes counted up by one (as one
// big-endian number), so exports with a frozen clock come out byte for byte
// the same. Null returns to random GUIDs; so does ResetPlatform.
CE_API void SetGuidSequence(const GUID* first);
} // namespace ce

// --- global memory -----------------------------------------------------------
typedef HANDLE HGLOBAL;
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
extern "C" {
// A block of the process heap; its size is what was asked for. Every block is
// fixed, the handle being the memory itself, so LocalFree frees it as well.
CE_PLATFORM_API HGLOBAL CE_WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
CE_PLATFORM_API void* CE_WINAPI GlobalLock(HGLOBAL block);
CE_PLATFORM_API BOOL CE_WINAPI GlobalUnlock(HGLOBAL block);
CE_PLATFORM_API SIZE_T CE_WINAPI GlobalSize(HGLOBAL block);
CE_PLATFORM_API HGLOBAL CE_WINAPI GlobalFree(HGLOBAL block);
// Clipboard formats by name: the same name gives the same number (from
// 0xC000 up), matched without regard to case. 0 for a null or empty name.
CE_PLATFORM_API UINT CE_WINAPI RegisterClipboardFormatW(LPCWSTR name);
}

// --- streams -----------------------------------------------------------------
constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;
constexpr DWORD STGC_DEFAULT = 0;

struct ISequentialStream : IUnknown {
    // Reads up to `size` bytes; *read (if given) gets the count. S_OK, also
    // at the end (with fewer bytes), or a failure code.
    virtual HRESULT CE_STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) = 0;
};

// The slots the library never calls answer E_NOTIMPL in the stand-in.
struct IStream : ISequentialStream {
    // origin 0 set, 1 current, 2 end.
    virtual HRESULT CE_STDMETHODCALLTYPE Seek(LONGLONG move, DWORD origin,
                                              ULONGLONG* newPosition) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE SetSize(ULONGLONG size) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE CopyTo(IStream* target, ULONGLONG size, ULONGLONG* read,
                                                ULONGLONG* written) = 0;
    // Makes what was written permanent; flags STGC_DEFAULT.
    virtual HRESULT CE_STDMETHODCALLTYPE Commit(DWORD flags) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE Revert() = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE LockRegion(ULONGLONG offset, ULONGLONG size,
                                                    DWORD type) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE UnlockRegion(ULONGLONG offset, ULONGLONG size,
                                                      DWORD type) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE Stat(void* statistics, DWORD flags) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE Clone(IStream** copy) = 0;
};

// --- shell data objects ------------------------------------------------------
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD TYMED_HGLOBAL = 1;

struct FORMATETC {
    uint16_t cfFormat;
    void* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};

struct STGMEDIUM {
    DWORD tymed;
    HGLOBAL hGlobal;
    IUnknown* pUnkForRelease;
};

struct IDataObject : IUnknown {
    // Hands out a medium the caller frees (global memory: GlobalFree/LocalFree).
    virtual HRESULT CE_STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium,
                                                 BOOL release) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, void** enumerator) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, void* sink,
                                                 DWORD* connection) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE DUnadvise(DWORD connection) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE EnumDAdvise(void** enumerator) = 0;
};

struct IObjectWithSite : IUnknown {
    virtual HRESULT CE_STDMETHODCALLTYPE SetSite(IUnknown* site) = 0;
    virtual HRESULT CE_STDMETHODCALLTYPE GetSite(REFIID iid, void** site) = 0;
};
