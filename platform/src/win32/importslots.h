// The Windows build's switch for what only a simulated device can set (its
// frozen clock, its GUID sequence, where its message boxes and debug lines
// go): a module's import slots of a platform function bound to a function of
// ours. The module keeps importing the platform's own function; only the
// simulator or a test that asks binds it elsewhere.
#pragma once

#include "platform/ce/types.h"

namespace ce::detail {

// Points every import slot of `module` for the function `name` (imported by
// name from any DLL) at `replacement`. Returns how many slots it bound: 0
// when the module imports no such function or is not a 32-bit image.
int BindImport(HMODULE module, const char* name, void* replacement);

// How many import slots `module` has for `name` (0 as above).
int ImportSlotsOf(HMODULE module, const char* name);

} // namespace ce::detail
