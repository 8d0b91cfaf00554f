// Marks the library's exported interface. Everything else in libulcpim.so is
// built with hidden visibility and stays inside it.
#pragma once

#if defined(__GNUC__)
#define ULCPIM_API __attribute__((visibility("default")))
#else
#define ULCPIM_API
#endif
