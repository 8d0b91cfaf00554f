// The shared object exports exactly the library's interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "tests/support/ElfSymbols.h"
#include "tests/support/LibraryInterface.h"

namespace {

TEST(ExportsTest, ExactlyTheLibrarysInterface) {
    std::string error;
    auto symbols = ulctest::ExportedSymbols(ULCPIM_SO_PATH, &error);
    ASSERT_FALSE(symbols.empty()) << error;

    std::set<std::string> expected = ulctest::LibraryInterface();
    // The Linux loader finds the entry point by name.
    expected.insert("DllMain");
    // What the toolchain itself may put into any shared object.
    const std::set<std::string> toolchain = {"_init", "_fini", "_edata", "_end", "__bss_start"};

    std::set<std::string> found;
    for (auto& s : symbols) {
        if (toolchain.count(s.name))
            continue;
        EXPECT_TRUE(expected.count(s.demangled))
            << "exported but not part of the interface: " << s.demangled;
        found.insert(s.demangled);
    }
    for (auto& name : expected)
        EXPECT_TRUE(found.count(name)) << "missing export: " << name;
}

} // namespace
