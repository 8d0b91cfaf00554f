// The Windows build's ulcsim imports the library delay-loaded (see
// cmake/Win32Build.cmake): the loader attaches it at the first call a
// command makes. When its start-up refuses (no PIM store to log on to, say)
// that call cannot go on; the program says so and fails, as a command does
// when the library cannot be loaded, instead of ending on the loader's
// exception. Plain Win32: this file is the delay-load helper's hook and
// includes none of the device's headers.
#include <windows.h>

#include <delayimp.h>

#include <cstdio>
#include <cstdlib>

namespace {

FARPROC WINAPI RefuseUnloadableLibrary(unsigned reason, PDelayLoadInfo info) {
    if (reason == dliFailLoadLib || reason == dliFailGetProc) {
        const DWORD error = info ? info->dwLastError : 0;
        std::fprintf(stderr, "ulcsim: %s could not be loaded (error %lu%s)\n",
                     info && info->szDll ? info->szDll : "the library",
                     static_cast<unsigned long>(error),
                     error == ERROR_DLL_INIT_FAILED ? "; its start-up refused" : "");
        std::fflush(stderr);
        std::_Exit(1); // kFailed
    }
    return nullptr;
}

} // namespace

// Declared with C linkage by <delayimp.h>; the helper calls it.
PfnDliHook __pfnDliFailureHook2 = RefuseUnloadableLibrary;
