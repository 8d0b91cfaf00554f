// The library as the device's programs have it: loaded by name through the
// platform's loader, whose attach runs its start-up (the module context, the
// ULC_Global singleton and its resource module), and released at the end,
// whose detach frees all of that again.
#pragma once

#include <functional>
#include <string>

#include "platform/ce/types.h"

namespace sim {

// The library's device name, as hosts and the messaging client load it.
constexpr const char16_t* kLibraryModuleName = u"ulcpim.dll";

// Loads a code module by its device name; null with *error saying why (the
// library's start-up refuses to attach without the PIM store or memory).
HMODULE LoadDeviceModule(const std::u16string& name, std::string* error);

// Runs `work` with the library loaded and attached, as the messaging client
// that uses the library's process-wide services runs; the library is released
// when `work` returns. kFailed with the reason when it cannot be loaded, else
// what `work` answered.
int WithLibrary(const std::function<int()>& work);

} // namespace sim
