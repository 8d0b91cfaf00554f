// The process's module table, shared by the loader (modules.cpp) and the
// string resources (resources.cpp).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ce/modules.h"

struct CeModule {
    enum class Kind { Main, Code, Data };
    Kind kind = Kind::Main;
    std::u16string name;       // the device name it was found under
    std::u16string devicePath; // "\Windows\Name.dll" or the path it was loaded from
    std::string hostPath;
    void* host = nullptr;           // the host loader's handle of a code module
    const void* hostBase = nullptr; // where the host mapped it
    int references = 0;
    bool threadCallsDisabled = false;
    std::map<UINT, std::u16string> strings;
    std::map<std::pair<UINT, UINT>, std::string> resources; // (type, id) -> bytes
    // The language file that string loads go to, a reference held; resolved
    // on the first string load.
    CeModule* languageModule = nullptr;
};

namespace ce::detail {

struct ModuleTable {
    // Recursive: DllMain runs under it and may load modules or strings.
    std::recursive_mutex lock;
    CeModule mainModule;
    std::vector<std::unique_ptr<CeModule>> modules; // in load order
};
ModuleTable& Modules();

// The module behind a handle (the main program for null), or null for a
// handle that names no loaded module. Lock held.
CeModule* LiveModule(ModuleTable& t, HMODULE module);
// Where string loads on `module` go: its language file when its resource
// type 222 id 1 names one that is there, else the module itself. Lock held.
CeModule* StringSource(CeModule* module);

// Parses STRINGTABLE blocks into `out`. False (out partly filled) when the
// script does not parse; *errorLine then holds the 1-based line and *problem
// (when given) what is wrong there.
bool ParseStringTable(const char* script, std::map<UINT, std::u16string>& out, int* errorLine,
                      std::string* problem = nullptr);

} // namespace ce::detail
