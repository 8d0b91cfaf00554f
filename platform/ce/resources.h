// Modules and their string resources.
//
// Every module (the process's main program, a code module, a data module)
// has a string table. A module's table is given as the text of a resource
// script's STRINGTABLE block:
//
//     STRINGTABLE
//     BEGIN
//         40456, "Send via MMS"
//         40457, L"Line one\nLine two"
//     END
//
// Texts are UTF-8 in the script, with the C escapes \n \t \r \\ \" \0 \xHH
// and \uHHHH, and "" for a quote inside the text. Several blocks may follow
// one another; // and /* */ comments and #-lines are ignored.
#pragma once

#include <string>

#include "platform/ce/modules.h"
#include "platform/ce/types.h"

extern "C" {
// A module by name (matched without regard to case), or the main program for
// a null name; null when no such module is loaded.
CE_PLATFORM_API HMODULE CE_WINAPI GetModuleHandleW(LPCWSTR moduleName);
// As the platform's LoadStringW: copies string `id` of `module` (the main
// program for null) into buffer, cut to capacity - 1 characters and always
// terminated; returns the characters copied, 0 when there is no such string
// (ERROR_RESOURCE_NAME_NOT_FOUND). A zero capacity copies nothing and returns 0.
// A module whose resource type 222 id 1 holds a file name N has its strings
// from the language file "N.0409.mui" (for the UI language 0x0409) while that
// file can be loaded; from its own table otherwise.
CE_PLATFORM_API int CE_WINAPI LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int capacity);
}

// Module-side registration of compiled-in resources, used by the modules
// themselves (a code module at load, the main program at start-up).
namespace ce {
// Parses a STRINGTABLE script into the module's table, replacing what it had.
// Returns false and leaves the table as it was when the script does not
// parse; then *errorLine (if given) receives the 1-based line of the fault.
CE_API bool SetModuleStrings(HMODULE module, const char* script, int* errorLine = nullptr);
// Reads a device file as the loader reads a language file. True when it
// parses; false with *problem saying what is wrong and *errorLine its 1-based
// line (0 when the file cannot be opened or read).
CE_API bool CheckStringTableFile(LPCWSTR devicePath, int* errorLine, std::string* problem);
} // namespace ce
