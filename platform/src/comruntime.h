// The COM runtime's hooks for the platform's own source files; not part of
// its surface.
#pragma once

#include "platform/ce/com.h"

namespace ce::detail {

// Registers one of the platform's own classes (the item store's application
// object). Unlike ce::RegisterInprocClass, the registration survives
// ResetPlatform; a test may still shadow or remove the class with
// ce::RegisterInprocClass until the next reset. The factory is AddRef'd and
// never released, so make it a static object rather than a heap block: it
// outlives every test. Registering the same class again replaces the factory
// (releasing the old one); a null factory removes it.
void RegisterPlatformClass(REFCLSID clsid, IClassFactory* factory);

} // namespace ce::detail
