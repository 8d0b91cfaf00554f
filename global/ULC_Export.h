// Marks the library's exported interface. Everything else in libulcpim.so is
// built with hidden visibility and stays inside it. In the Windows build the
// exported interface is the DLL's export table; a module that uses it imports
// it through the linker's automatic import.
#pragma once

#if defined(_WIN32)
#if defined(ULCPIM_BUILD)
#define ULCPIM_API __declspec(dllexport)
#else
#define ULCPIM_API
#endif
#define ULCPIM_HIDDEN
#elif defined(__GNUC__)
#define ULCPIM_API __attribute__((visibility("default")))
#define ULCPIM_HIDDEN __attribute__((visibility("hidden")))
#else
#define ULCPIM_API
#define ULCPIM_HIDDEN
#endif
