// Marks the library's exported interface. Everything else in libulcpim.so is
// built with hidden visibility and stays inside it. In the Windows build the
// export table of ulcpim.dll is global/ulcpim.def, name by name (a class
// marked for export would also export its private members and static data,
// and the stdcall entries under decorated names), so the mark is empty there.
#pragma once

#if defined(_WIN32)
#define ULCPIM_API
#define ULCPIM_HIDDEN
#elif defined(__GNUC__)
#define ULCPIM_API __attribute__((visibility("default")))
#define ULCPIM_HIDDEN __attribute__((visibility("hidden")))
#else
#define ULCPIM_API
#define ULCPIM_HIDDEN
#endif
