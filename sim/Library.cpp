#include "sim/Library.h"

#include "platform/ce/device.h"
#include "platform/ce/modules.h"
#include "sim/Commands.h"

namespace sim {

HMODULE LoadDeviceModule(const std::u16string& name, std::string* error) {
    HMODULE module = LoadLibraryW(name.c_str());
    if (!module)
        *error = ce::ToUtf8(name) + " could not be loaded (error " +
                 std::to_string(GetLastError()) + "; its start-up needs the PIM store)";
    return module;
}

int WithLibrary(const std::function<int()>& work) {
    std::string error;
    HMODULE library = LoadDeviceModule(kLibraryModuleName, &error);
    if (!library)
        return Fail(error);
    const int status = work();
    FreeLibrary(library);
    return status;
}

}  // namespace sim
