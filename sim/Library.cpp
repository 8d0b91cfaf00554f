/*
 * Loads a device module by name, turning a failure into a readable reason, and keeps the library
 * loaded just for the length of one piece of work.
 */
#include "sim/Library.h"

#include "platform/ce/device.h"
#include "platform/ce/modules.h"
#include "sim/Commands.h"
#include "sim/Store.h"

namespace sim {

HMODULE LoadDeviceModule(const std::u16string& name, std::string* error) {
    HMODULE module = LoadLibraryW(name.c_str());
    if (module)
        return module;
    // Read at once, since later calls such as StoreReady may change the thread's last error.
    const DWORD code = GetLastError();
    std::string why = "error " + std::to_string(code);
    // The library's start-up connects to the store; without one it refuses.
    std::string store;
    if (code == ERROR_DLL_INIT_FAILED)
        why += StoreReady(&store) ? "; its start-up refused"
                                  : "; its start-up needs the PIM store: " + store;
    *error = ce::ToUtf8(name) + " could not be loaded (" + why + ")";
    return nullptr;
}

int WithLibrary(const std::function<int()>& work) {
    std::string error;
    HMODULE library = LoadDeviceModule(kLibraryModuleName, &error);
    if (!library)
        return Fail(error);
    // Kept in a variable so that the release comes after the work and before the return.
    const int status = work();
    FreeLibrary(library);
    return status;
}

} // namespace sim
