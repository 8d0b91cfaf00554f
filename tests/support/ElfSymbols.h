// Reads the dynamic symbol table of an ELF shared object (32- or 64-bit).
#pragma once

#include <string>
#include <vector>

namespace ulctest {

struct DynamicSymbol {
    std::string name;      // as stored (mangled)
    std::string demangled; // readable C++ name, or the name itself
    bool function;
};

// The symbols the object defines and exports (global or weak, default or
// protected visibility). Empty with *error set when the file cannot be read.
std::vector<DynamicSymbol> ExportedSymbols(const std::string& path, std::string* error);

} // namespace ulctest
