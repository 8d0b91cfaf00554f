// ulcpim.dll as the platform's loader and COM see it: its export table (by
// name, exactly the library's interface, no decorated name), its own
// resource, its class objects, DllCanUnloadNow with and without live objects,
// its unload, and an attach the library refuses, which leaves nothing of it
// loaded.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "comserver/ClassIds.h"
#include "platform/ce/com.h"
#include "platform/ce/files.h"
#include "platform/ce/modules.h"
#include "platform/ce/resources.h"
#include "platform/src/pim/pimserver.h"
#include "platform/testing/pim.h"
#include "platform/testing/testing.h"
#include "tests/support/LibraryInterface.h"

extern "C" {
// The platform's look-up by language, which our headers do not declare.
__declspec(dllimport) HRSRC
    __stdcall FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
}

namespace {

const char16_t kLibraryPath[] = ULC_MODULE_DIR_W u"/ulcpim.dll";

std::string ReadWholeFile(const char16_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

template <class T> T At(const std::string& bytes, size_t offset) {
    T value{};
    if (offset + sizeof(T) <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The names of a PE file's export table, read from the file itself (RVAs
// through its section headers); *functions receives the count of exported
// addresses, so an export by ordinal alone shows.
std::vector<std::string> ExportedNames(const std::string& image, uint32_t* functions,
                                       std::string* error) {
    const uint32_t pe = At<uint32_t>(image, 0x3C);
    if (image.compare(0, 2, "MZ") != 0 || image.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
        *error = "not a PE image";
        return {};
    }
    const size_t coff = pe + 4;
    const uint16_t sectionCount = At<uint16_t>(image, coff + 2);
    const uint16_t optionalSize = At<uint16_t>(image, coff + 16);
    const size_t optional = coff + 20;
    if (At<uint16_t>(image, optional) != 0x10B) {
        *error = "not a 32-bit image";
        return {};
    }
    const uint32_t exportRva = At<uint32_t>(image, optional + 96);
    const size_t sections = optional + optionalSize;
    auto offsetOf = [&](uint32_t rva) -> size_t {
        for (uint16_t i = 0; i < sectionCount; ++i) {
            const size_t s = sections + i * 40u;
            const uint32_t start = At<uint32_t>(image, s + 12);
            const uint32_t size = At<uint32_t>(image, s + 16);
            if (rva >= start && rva < start + size)
                return At<uint32_t>(image, s + 20) + (rva - start);
        }
        return image.size();
    };
    if (exportRva == 0) {
        *error = "no export table";
        return {};
    }
    const size_t directory = offsetOf(exportRva);
    *functions = At<uint32_t>(image, directory + 20);
    const uint32_t nameCount = At<uint32_t>(image, directory + 24);
    const size_t names = offsetOf(At<uint32_t>(image, directory + 32));
    std::vector<std::string> out;
    for (uint32_t i = 0; i < nameCount; ++i) {
        const size_t name = offsetOf(At<uint32_t>(image, names + 4u * i));
        if (name >= image.size()) {
            *error = "a name outside the image";
            return {};
        }
        out.emplace_back(image.c_str() + name);
    }
    return out;
}

std::string Demangled(const std::string& name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !text)
        return name;
    std::string out(text);
    std::free(text);
    return out;
}

TEST(LibraryModule, ExportsExactlyTheLibrarysInterfaceByName) {
    const std::string image = ReadWholeFile(kLibraryPath);
    ASSERT_FALSE(image.empty());
    uint32_t functions = 0;
    std::string error;
    const std::vector<std::string> names = ExportedNames(image, &functions, &error);
    ASSERT_FALSE(names.empty()) << error;
    EXPECT_EQ(functions, names.size()) << "an export without a name";

    const std::set<std::string>& expected = ulctest::LibraryInterface();
    std::set<std::string> found;
    for (const std::string& name : names) {
        EXPECT_EQ(name.find('@'), std::string::npos) << "a decorated name: " << name;
        const std::string demangled = Demangled(name);
        EXPECT_TRUE(expected.count(demangled))
            << "exported but not part of the interface: " << demangled;
        found.insert(demangled);
    }
    for (const std::string& name : expected)
        EXPECT_TRUE(found.count(name)) << "missing export: " << name;
}

TEST(LibraryModule, CarriesTheNameOfItsLanguageFileAsResource222) {
    HMODULE data = LoadLibraryExW(kLibraryPath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr) << GetLastError();
    // Language 2052, as the device's loader looks it up.
    HRSRC found = FindResourceExW(data, MAKEINTRESOURCEW(222), MAKEINTRESOURCEW(1), 2052);
    ASSERT_NE(found, nullptr);
    const DWORD size = SizeofResource(data, found);
    const void* bytes = LockResource(LoadResource(data, found));
    ASSERT_NE(bytes, nullptr);
    const std::u16string text(static_cast<const char16_t*>(bytes), size / sizeof(char16_t));
    EXPECT_EQ(size, 24u) << "the text without a terminator";
    EXPECT_EQ(text, u"Tavistra.dll");
    EXPECT_EQ(FindResourceExW(data, MAKEINTRESOURCEW(222), MAKEINTRESOURCEW(1), 0x0409), nullptr)
        << "only in the language the device looks it up in";
    // The device's loader sends string loads on the library's module to the
    // file this names; the platform's LoadStringW does not, and the module
    // has no texts of its own, so the library's start-up takes the language
    // file by its name (doc/windows-build.md).
    WCHAR text40791[64] = {u'x'};
    EXPECT_EQ(LoadStringW(data, 40791, text40791, 64), 0);
    FreeLibrary(data);
}

using GetClassObjectEntry = HRESULT(__stdcall*)(REFCLSID clsid, REFIID iid, void** object);
using CanUnloadEntry = HRESULT(__stdcall*)();
// A fresh PIM store, its class in the platform's registry as the device's
// set-up has it, so that the library's start-up reaches the store.
void PrepareThePimStore() {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    ASSERT_EQ(DllRegisterServer(), S_OK);
}

TEST(LibraryModule, ServesItsFourClassesAndUnloadsOnceTheyAreGone) {
    ce::testing::ResetPlatform();
    PrepareThePimStore();
    HMODULE library = LoadLibraryW(u"ulcpim.dll");
    ASSERT_NE(library, nullptr) << GetLastError();
    // Through void (*)(): entries are looked up untyped.
    auto getClassObject = reinterpret_cast<GetClassObjectEntry>(
        reinterpret_cast<void (*)()>(GetProcAddressW(library, u"DllGetClassObject")));
    auto canUnload = reinterpret_cast<CanUnloadEntry>(
        reinterpret_cast<void (*)()>(GetProcAddressW(library, u"DllCanUnloadNow")));
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnload, nullptr);
    EXPECT_EQ(canUnload(), S_OK);

    struct Row {
        const char* name;
        const CLSID* clsid;
        bool classObjectKeepsServer; // the PIM classes' objects count; the insert one does not
    };
    const Row rows[] = {
        {"contacts", &CLSID_ContactsMenuExtension, true},
        {"calendar", &CLSID_CalendarMenuExtension, true},
        {"tasks", &CLSID_TasksMenuExtension, true},
        {"insert", &CLSID_InsertMenuExtension, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        void* out = reinterpret_cast<void*>(0xDEADBEEF);
        ASSERT_EQ(getClassObject(*row.clsid, IID_IClassFactory, &out), S_OK);
        auto* factory = static_cast<IClassFactory*>(out);
        ASSERT_NE(factory, nullptr);
        EXPECT_EQ(canUnload(), row.classObjectKeepsServer ? S_FALSE : S_OK);
        IUnknown* unknown = nullptr;
        ASSERT_EQ(factory->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
        EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(factory));
        EXPECT_EQ(unknown->Release(), 1u);
        IUnknown* extension = nullptr;
        ASSERT_EQ(
            factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&extension)),
            S_OK);
        ASSERT_NE(extension, nullptr);
        EXPECT_EQ(factory->Release(), 0u);
        EXPECT_EQ(canUnload(), S_FALSE) << "the extension keeps the server";
        EXPECT_EQ(extension->Release(), 0u);
        EXPECT_EQ(canUnload(), S_OK);
    }
    void* out = reinterpret_cast<void*>(0xDEADBEEF);
    EXPECT_EQ(getClassObject(IID_IClassFactory, IID_IClassFactory, &out),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);

    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_EQ(GetModuleHandleW(u"ulcpim.dll"), nullptr) << "the loader has unloaded it";
}

// The library refuses its attach when it cannot reach the PIM store (here:
// its logon fails); the loader then unloads it and what it brought with it.
TEST(LibraryModule, RefusedAttachLeavesNothingLoaded) {
    ce::testing::ResetPlatform();
    PrepareThePimStore();
    ASSERT_TRUE(
        ce::testing::ArmFault(ce::testing::kStoreLogon, 1, ce::testing::FaultMode::Persistent));
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"ulcpim.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    EXPECT_EQ(GetModuleHandleW(u"ulcpim.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleW(u"cemapi.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleW(u"filedrm.dll"), nullptr);
    ce::testing::DisarmAllFaults();
}

} // namespace
