// What a test asks of our stand-in that the Windows build has no form of
// (the device's switches and the loader's and registry's records that it has
// are platform/src/win32/deviceswitches.cpp, LoaderRecords.cpp and
// RegistryRecords.cpp): the platform's loader and heap are Wine's here and
// keep no such records. Each call fails the test that makes it, so that a
// test file whose other cases run under Wine builds; the cases that make
// these calls are left out there (cmake/Win32Build.cmake,
// doc/windows-build.md).
#include <gtest/gtest.h>

#include "platform/ce/com.h"
#include "platform/ce/modules.h"
#include "platform/ce/shellhost.h"
#include "platform/ce/time.h"
#include "platform/testing/testing.h"

namespace {

void NotUnderWine(const char* call) {
    ADD_FAILURE() << call << ": our stand-in's, which the Windows build does not have (Wine's "
                  << "platform keeps no such record or switch)";
}

} // namespace

namespace ce {

bool SetRomFolder(const std::string&) {
    NotUnderWine("ce::SetRomFolder");
    return false;
}
std::string RomFolder() {
    NotUnderWine("ce::RomFolder");
    return {};
}

namespace testing {

bool SetMainModuleStrings(const char*) {
    NotUnderWine("SetMainModuleStrings");
    return false;
}
HMODULE AddDataModule(const std::u16string&, const char*) {
    NotUnderWine("AddDataModule");
    return nullptr;
}
std::vector<LoadedModule> LoadedModules() {
    NotUnderWine("LoadedModules");
    return {};
}

} // namespace testing
} // namespace ce
