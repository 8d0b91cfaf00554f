// The module loader: code modules (host shared objects with an optional
// DllMain) and data modules (string tables), found by their device names.
//
// A name without a folder ("Quorvex.dll") is looked for among the loaded
// modules, then in the device's \Windows folder, then in the ROM folder (a
// host folder that the program names, standing for the modules in the
// device's ROM). A name with a backslash is a device path and names exactly
// that file. Names match without regard to case.
#pragma once

#include <string>

#include "platform/ce/types.h"

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

// LoadLibraryExW: the module's resources only; no code is run.
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;

constexpr DWORD ERROR_BAD_FORMAT = 11;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

typedef INT_PTR (*FARPROC)();
// A code module's entry point, exported under the name "DllMain".
typedef BOOL(CE_WINAPI* PDLL_MAIN)(HINSTANCE module, DWORD reason, void* reserved);

// Resource names and types given by number.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPCWSTR>(static_cast<UINT_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<UINT_PTR>(p) >> 16) == 0)
constexpr UINT RT_STRING_TYPE = 6; // a STRINGTABLE script (see resources.h)

typedef HANDLE HRSRC;

extern "C" {
// Loads a code module, or counts one more reference on a module already
// loaded. A module loaded for the first time is opened and its DllMain (if
// it has one) called with DLL_PROCESS_ATTACH; a FALSE answer is followed by
// DLL_PROCESS_DETACH, the module is unloaded and the call fails
// (ERROR_DLL_INIT_FAILED). Null on failure: ERROR_MOD_NOT_FOUND when there
// is no such file, ERROR_BAD_EXE_FORMAT when it is not a code module.
CE_PLATFORM_API HMODULE CE_WINAPI LoadLibraryW(LPCWSTR name);
// As LoadLibraryW for flags 0. With LOAD_LIBRARY_AS_DATAFILE a file not yet
// loaded is read as a data module for its string table (ERROR_BAD_FORMAT when
// it does not parse); a module already loaded counts a reference. The stand-in
// cannot read the resources of a code module without running it, so a data
// load of a code module that is not loaded fails with ERROR_BAD_EXE_FORMAT.
CE_PLATFORM_API HMODULE CE_WINAPI LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);
// Drops one reference; the last one calls DllMain with DLL_PROCESS_DETACH and
// unloads the module. FALSE (ERROR_INVALID_HANDLE) for a module not loaded.
CE_PLATFORM_API BOOL CE_WINAPI FreeLibrary(HMODULE module);
// The entry a code module exports under `name` (its own, not one of the
// modules it links), or null (ERROR_PROC_NOT_FOUND). Entries by ordinal are
// not offered.
CE_API FARPROC GetProcAddressW(HMODULE module, LPCWSTR name);
// Thread notifications are never sent by the stand-in; the request is kept.
CE_PLATFORM_API BOOL CE_WINAPI DisableThreadLibraryCalls(HMODULE module);
// The module's device path ("\Windows\Quorvex.dll"); ROM modules appear in
// \Windows as on the device. Characters copied, cut to capacity - 1 and
// terminated; 0 for an unknown module.
CE_PLATFORM_API DWORD CE_WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD capacity);

// A resource of the module's table by number (names given as text are not
// offered). Null with ERROR_RESOURCE_TYPE_NOT_FOUND / _DATA_NOT_FOUND.
CE_PLATFORM_API HRSRC CE_WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
CE_PLATFORM_API DWORD CE_WINAPI SizeofResource(HMODULE module, HRSRC resource);
// The resource's bytes, valid while the module stays loaded.
CE_PLATFORM_API HANDLE CE_WINAPI LoadResource(HMODULE module, HRSRC resource);
CE_PLATFORM_API void* CE_WINAPI LockResource(HANDLE loaded);

// The user interface language; string loads follow its language file.
CE_PLATFORM_API WORD CE_WINAPI GetUserDefaultUILanguage();
}

// One resource compiled into a module.
struct CeResourceEntry {
    UINT type;
    UINT id;
    WORD language;
    const void* data;
    DWORD size;
};

namespace ce {
// The host folder that stands for the device's ROM modules, "" for none.
// False (and the old folder kept) when it is not a folder.
CE_API bool SetRomFolder(const std::string& hostFolder);
CE_API std::string RomFolder();
// The stand-in device modules that came with this copy of libceplatform, for
// SetRomFolder: the folder ulcpim/modules beside an installed copy (in
// LIBDIR), or the build's modules folder for the build's own copy. "" when
// there is none.
CE_API std::string BundledRomFolder();

// Declares the resources compiled into the module that holds `table`, as a
// PE file's resource section would. The module's own static object does it
// (ModuleResources below), so that they are known before the loader calls its
// DllMain. Entries of type RT_STRING_TYPE are STRINGTABLE scripts.
CE_API void RegisterModuleResources(const CeResourceEntry* table, int count);
CE_API void UnregisterModuleResources(const CeResourceEntry* table);

class ModuleResources {
  public:
    ModuleResources(const CeResourceEntry* table, int count) : table_(table) {
        RegisterModuleResources(table, count);
    }
    ~ModuleResources() { UnregisterModuleResources(table_); }
    ModuleResources(const ModuleResources&) = delete;
    ModuleResources& operator=(const ModuleResources&) = delete;

  private:
    const CeResourceEntry* table_;
};
} // namespace ce
