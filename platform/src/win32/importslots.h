// The Windows build's switch for what only a simulated device can set (its
// frozen clock, its GUID sequence, where its message boxes and debug lines
// go) and for the tests' counts and fault points over the platform's own
// functions: a module's import slots of a platform function bound to a
// function of ours. The module keeps importing the platform's own function;
// only the simulator or a test program binds it elsewhere.
#pragma once

#include <initializer_list>

#include "platform/ce/types.h"

namespace ce::detail {

// Points every import slot of `module` for the function `name` (imported by
// name from any DLL) at `replacement`. Returns how many slots it bound: 0
// when the module imports no such function or is not a 32-bit image.
CE_API int BindImport(HMODULE module, const char* name, void* replacement);

// Binds `name` to `replacement` in the program's main module (when
// `mainModule`) and in each module of `modules` (device names, "ulcpim.dll")
// loaded now, and again in each of those the loader maps later. Returns the
// slots bound now.
CE_API int BindImportInModules(const char* name, void* replacement,
                               std::initializer_list<const char16_t*> modules,
                               bool mainModule = true);

// How many import slots `module` has for `name` (0 as above).
int ImportSlotsOf(HMODULE module, const char* name);

} // namespace ce::detail
