// The Windows build's counts and fault points over the platform's own
// functions, for test programs: the heap, file, string, clipboard, screen,
// registry, menu and COM calls our modules import are Wine's, which count
// nothing for us and fail nowhere on a test's asking. A test program binds
// those imports (BindImportInModules) to functions that ask the point as
// our stand-in's calls do on Linux, count the blocks the heap handed out,
// then call the platform's own. The product (ulcsim.exe, ulcpim.dll as a
// host loads it) never binds them.
#pragma once

#include "platform/ce/types.h"
#include "platform/ce/registry.h"

namespace ce::detail {

// Binds the import slots of the test program and of our DLLs (loaded now or
// later) of HeapAlloc, HeapFree, LocalAlloc, LocalFree, GlobalAlloc,
// GlobalFree, SysAllocString, SysAllocStringLen, SysFreeString (the device
// makes each system string one block of its heap) in all of them, our core
// library's too (its streams' records and ce_malloc), and of CreateFileW,
// ReadFile, WriteFile, DeleteFileW, CloseHandle (of a file they opened),
// LoadStringW, RegisterClipboardFormatW, GetDC, RegOpenKeyExW,
// RegCreateKeyExW (our edge's), RegQueryValueExW, InsertMenuW, AppendMenuW,
// CoInitializeEx, CoCreateInstance (the program, the library and the engine
// modules: the file calls of the core library, the PIM store and messaging
// are their host side, the streams', SQLite's and an attachment's read,
// which the Linux build makes outside the platform). From then on the heap's
// blocks in use are those handed out through these slots and not yet freed
// through them. Returns the slots bound now; a second call binds again.
CE_API int CountPlatformCalls();
// Whether CountPlatformCalls has been called in this process.
CE_API bool PlatformCallsCounted();

// The device's registry opens (the edge's, with the compiler's convention),
// each asking `registry.open` first: what a recorder of the opens hands on to.
CE_API LSTATUS CountedRegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, DWORD access,
                                   HKEY* result);
CE_API LSTATUS CountedRegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                                     DWORD options, DWORD access, void* security, HKEY* result,
                                     DWORD* disposition);
// The blocks and bytes handed out through the counted slots and not yet
// freed through them.
long long CountedHeapBlocks();
long long CountedHeapBytes();

} // namespace ce::detail
