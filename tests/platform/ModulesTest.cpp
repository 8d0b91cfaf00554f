// The module loader: real shared objects, attach and detach, references,
// data modules, the language-file redirection and the loader's faults.
#include <gtest/gtest.h>

#include <string>

#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/modules.h"
#include "platform/ce/resources.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"

namespace {

namespace ct = ce::testing;

// Gives each test a device with a \Windows folder and the test modules as its ROM folder. The
// helpers put files on the device from the host side, turn entries into typed functions, read
// strings and look up the loader's record of a module, so that a test can compare what a handle
// does with what the loader has noted.
class ModulesTest : public ulctest::DeviceTest {
  protected:
    // The base fixture goes first, because the folder is created on the device it sets up. The
    // assertions stop a test here when the folder or the modules are missing, before a look-up
    // could fail for the wrong reason.
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(CreateDirectoryW(u"\\Windows", nullptr));
        ASSERT_TRUE(ce::SetRomFolder(ULC_TEST_MODULE_DIR));
    }
    void TearDown() override {
        ce::SetRomFolder("");
        DeviceTest::TearDown();
    }

    static std::string Rom(const std::string& name) {
        return std::string(ULC_TEST_MODULE_DIR) + "/" + name;
    }

    // Writes through the host path that stands behind the device path, so a test can place or
    // replace a file without using the platform's own file calls.
    void WriteDevice(const char16_t* path, const std::string& bytes) {
        ulctest::WriteHostFile(Host(path), bytes);
    }

    // The cast goes through void* because a direct cast between unlike function pointer types
    // draws compiler warnings. Nothing checks F against the real entry, so the caller must spell
    // out its exact signature. A missing entry stays null and must be tested before it is called.
    template <typename F> static F Entry(HMODULE m, const char16_t* name) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddressW(m, name)));
    }

    // A missing string and a refused handle both come back as an empty string, since a count of
    // zero or less reads nothing from the buffer. Tests that must tell them apart look at
    // GetLastError as well.
    static std::u16string String(HMODULE m, UINT id) {
        WCHAR buffer[64];
        int n = LoadStringW(m, id, buffer, 64);
        return std::u16string(buffer, n > 0 ? n : 0);
    }

    // The pointer leads into a static copy that the next call replaces, so use it at once and call
    // again for fresh values. Its reference count is that of the moment of the call. Names are
    // compared with case, so the spelling must be the one the loader recorded.
    static const ct::LoadedModule* Loaded(const std::u16string& name) {
        static std::vector<ct::LoadedModule> modules;
        modules = ct::LoadedModules();
        for (auto& m : modules)
            if (m.name == name)
                return &m;
        return nullptr;
    }
};

// The identifiers are chosen to show where a string came from: 1 has another text in the probe
// itself, 7 is found in this file alone, and 2 is left out here, so it reads as empty when this
// file serves.
const char kLanguageFile[] = "// the probe's texts in another language\n"
                             "STRINGTABLE\n"
                             "BEGIN\n"
                             "    1, \"Sonde eins\"\n"
                             "    7, \"Nur hier\"\n"
                             "END\n";

// Follows one module through its whole life: a load under another spelling, a second reference,
// two releases, a release too many and a new load. The loader's counts are checked against those
// the module keeps itself.
TEST_F(ModulesTest, CodeModuleAttachReferencesAndDetach) {
    HMODULE probe = LoadLibraryW(u"PROBE.DLL");
    ASSERT_NE(probe, nullptr) << GetLastError();
    EXPECT_EQ(ct::ModuleCountsOf(u"Probe.dll").attaches, 1);
    EXPECT_EQ(GetModuleHandleW(u"probe.dll"), probe);

    auto attaches = Entry<int (*)()>(probe, u"ProbeAttaches");
    auto instance = Entry<HINSTANCE (*)()>(probe, u"ProbeInstance");
    auto stringAtAttach = Entry<int (*)()>(probe, u"ProbeStringAtAttach");
    auto add = Entry<int (*)(int, int)>(probe, u"ProbeAdd");
    ASSERT_TRUE(attaches && instance && stringAtAttach && add);
    EXPECT_EQ(attaches(), 1);
    EXPECT_EQ(instance(), probe) << "DllMain gets the module's own handle";
    EXPECT_EQ(stringAtAttach(), 9) << "its resources are there before DllMain runs";
    EXPECT_EQ(add(2, 3), 5);

    const ct::LoadedModule* record = Loaded(u"Probe.dll");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->references, 1);
    EXPECT_FALSE(record->dataOnly);
    EXPECT_TRUE(record->threadCallsDisabled);
    EXPECT_EQ(record->hostPath, Rom("Probe.dll"));
    WCHAR path[64];
    // The length leaves out the terminator: a backslash, the 7 letters of Windows, another
    // backslash and the 9 characters of Probe.dll make 18.
    EXPECT_EQ(GetModuleFileNameW(probe, path, 64), 18u);
    EXPECT_EQ(std::u16string(path), u"\\Windows\\Probe.dll") << "ROM modules appear in \\Windows";

    // A second load counts a reference and runs nothing.
    EXPECT_EQ(LoadLibraryW(u"Probe.dll"), probe);
    // Looked up anew, because the earlier record pointer went stale when the helper refreshed its
    // list.
    EXPECT_EQ(Loaded(u"Probe.dll")->references, 2);
    EXPECT_EQ(attaches(), 1);
    // Two loads need two releases. The first one just lowers the count, so no detach may have run
    // yet; the second brings the detach and the end of the handle.
    EXPECT_TRUE(FreeLibrary(probe));
    EXPECT_EQ(ct::ModuleCountsOf(u"Probe.dll").detaches, 0);
    EXPECT_TRUE(FreeLibrary(probe));
    EXPECT_EQ(ct::ModuleCountsOf(u"Probe.dll").detaches, 1);
    EXPECT_EQ(Loaded(u"Probe.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleW(u"Probe.dll"), nullptr);
    // Cleared first, so that an error left by an earlier call cannot pass for the one expected
    // here.
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(probe));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // The image was really unloaded: a new load starts from fresh statics.
    probe = LoadLibraryW(u"Probe.dll");
    ASSERT_NE(probe, nullptr);
    // The module counts its attaches in its own statics, which begin again with a fresh image,
    // while the loader's counts are kept by name across unloads. Hence 1 here and 2 in the next
    // check.
    EXPECT_EQ(Entry<int (*)()>(probe, u"ProbeAttaches")(), 1);
    EXPECT_EQ(ct::ModuleCountsOf(u"Probe.dll").attaches, 2);
    EXPECT_EQ(ct::ModuleCountsOf(u"Probe.dll").loads, 2);
    EXPECT_TRUE(FreeLibrary(probe));
}

// When DllMain refuses, the load has to be taken back completely: null for the caller, one detach
// to match the one attach, one unload, and no record left in the list.
TEST_F(ModulesTest, RefusedAttachUnloadsAgain) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"Refuser.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    ct::ModuleCounts counts = ct::ModuleCountsOf(u"Refuser.dll");
    EXPECT_EQ(counts.attaches, 1);
    EXPECT_EQ(counts.detaches, 1) << "a refusal is followed by detach";
    EXPECT_EQ(counts.unloads, 1);
    EXPECT_TRUE(ct::LoadedModules().empty());
}

TEST_F(ModulesTest, EntriesAreTheModulesOwn) {
    HMODULE plain = LoadLibraryW(u"Plain.dll");
    ASSERT_NE(plain, nullptr) << "a module without DllMain loads";
    EXPECT_EQ(ct::ModuleCountsOf(u"Plain.dll").attaches, 0);
    ASSERT_NE(Entry<int (*)(int, int)>(plain, u"ProbeAdd"), nullptr);
    // A plain symbol search through a shared object's handle, as dlsym does it, also finds symbols
    // of the libraries that object links. The LoadStringW row holds the loader to the module's own
    // entries.
    struct Row {
        const char16_t* name;
        const char* why;
    } rows[] = {
        {u"DllMain", "it has none"},
        {u"NoSuchEntry", "unknown"},
        {u"LoadStringW", "an entry of the platform it links, not its own"},
        {u"proberadd", "names match with case"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        SetLastError(0);
        EXPECT_EQ(GetProcAddressW(plain, row.name), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    }
    // MAKEINTRESOURCEW(1) is the number 1 dressed as a pointer, so the loader has to recognise it
    // before it reads a name through it.
    EXPECT_EQ(GetProcAddressW(plain, MAKEINTRESOURCEW(1)), nullptr) << "no entries by ordinal";
    EXPECT_TRUE(FreeLibrary(plain));
    // The handle value is used on purpose after its release: both calls must see that it names no
    // loaded module and fail without reaching into the image.
    EXPECT_EQ(GetProcAddressW(plain, u"ProbeAdd"), nullptr) << "a freed module has no entries";
    EXPECT_FALSE(DisableThreadLibraryCalls(plain));
}

TEST_F(ModulesTest, WhereModulesAreFound) {
    // Each row must give null and its own error. A bare name can reach the ROM folder, a path
    // cannot, and the same unusable file gives ERROR_BAD_EXE_FORMAT when loaded as code but
    // ERROR_BAD_FORMAT when loaded as data.
    struct Row {
        const char16_t* name;
        DWORD flags;
        DWORD error;
    } rows[] = {
        {u"Missing.dll", 0, ERROR_MOD_NOT_FOUND},
        {u"\\Windows\\Probe.dll", 0, ERROR_MOD_NOT_FOUND}, // a path names a device file only
        {u"\\Windows\\Text.dll", 0, ERROR_BAD_EXE_FORMAT},
        {u"Text.dll", 0, ERROR_BAD_EXE_FORMAT},
        {u"Probe.dll", 0x8, ERROR_INVALID_PARAMETER},
        {u"", 0, ERROR_INVALID_PARAMETER},
        {u"Probe.dll", LOAD_LIBRARY_AS_DATAFILE, ERROR_BAD_EXE_FORMAT}, // code, not loaded
        {u"Text.dll", LOAD_LIBRARY_AS_DATAFILE, ERROR_BAD_FORMAT},
        {u"\\..\\..\\etc\\passwd", LOAD_LIBRARY_AS_DATAFILE, ERROR_MOD_NOT_FOUND},
    };
    // Must be there before the rows run: without it the Text.dll rows would report a missing
    // module instead of a bad format.
    WriteDevice(u"\\Windows\\Text.dll", "not a module");
    for (const Row& row : rows) {
        SCOPED_TRACE(ce::ToUtf8(row.name));
        SetLastError(0);
        EXPECT_EQ(LoadLibraryExW(row.name, nullptr, row.flags), nullptr);
        EXPECT_EQ(GetLastError(), row.error);
    }
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_TRUE(ct::LoadedModules().empty());

    // A device file in \Windows comes before the ROM module of its name.
    WriteDevice(u"\\Windows\\probe.dll", ulctest::ReadHostFile(Rom("Refuser.dll")));
    // The device file holds the refusing module's bytes under the probe's name, so the error tells
    // which file was taken: the ROM's probe would have loaded.
    EXPECT_EQ(LoadLibraryW(u"Probe.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    WriteDevice(u"\\Windows\\probe.dll", ulctest::ReadHostFile(Rom("Probe.dll")));
    HMODULE probe = LoadLibraryW(u"\\Windows\\PROBE.dll");
    ASSERT_NE(probe, nullptr);
    // The load asked for PROBE.dll, but the record carries the spelling of the file on the device.
    ASSERT_NE(Loaded(u"probe.dll"), nullptr) << "named as its file is";
    EXPECT_EQ(Loaded(u"probe.dll")->hostPath, Host(u"\\Windows\\probe.dll"));
    EXPECT_EQ(LoadLibraryW(u"Probe.dll"), probe) << "loaded modules are found by their name";
    EXPECT_EQ(LoadLibraryExW(u"probe.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE), probe)
        << "a data load of a loaded module counts a reference";
    // One reference each from the load by path, the load by bare name and the data load, so three
    // releases are needed to empty the list.
    EXPECT_EQ(Loaded(u"probe.dll")->references, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(FreeLibrary(probe));
    EXPECT_TRUE(ct::LoadedModules().empty());
    // A refused folder must leave the earlier setting in place, which the next check reads back.
    EXPECT_FALSE(ce::SetRomFolder(Rom("Probe.dll"))) << "the ROM folder must be a folder";
    EXPECT_EQ(ce::RomFolder(), ULC_TEST_MODULE_DIR);
}

// The build's own platform library names the build's modules; an installed
// copy names those installed beside it (tests/package checks that one).
TEST(BundledRomFolderTest, BuildsCopyNamesTheBuildsModules) {
    // Needs no device, hence the plain TEST. The folder compared here is the build's module
    // folder, not the test module folder that the fixture sets.
    EXPECT_EQ(ce::BundledRomFolder(), ULC_MODULE_DIR);
}

// A text file with a string table serves as a module when loaded as data: it has strings but no
// entries, and it counts references as a code module does, so the two loads need two releases.
TEST_F(ModulesTest, DataModuleHasStringsOnly) {
    WriteDevice(u"\\Windows\\Probe.dll.0409.mui", kLanguageFile);
    HMODULE data = LoadLibraryExW(u"probe.dll.0409.MUI", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr) << GetLastError();
    EXPECT_EQ(String(data, 1), u"Sonde eins");
    EXPECT_EQ(String(data, 2), u"");
    EXPECT_EQ(GetProcAddressW(data, u"ProbeAdd"), nullptr);
    EXPECT_TRUE(Loaded(u"Probe.dll.0409.mui")->dataOnly);
    EXPECT_EQ(LoadLibraryExW(u"Probe.dll.0409.mui", nullptr, LOAD_LIBRARY_AS_DATAFILE), data);
    EXPECT_TRUE(FreeLibrary(data));
    EXPECT_TRUE(FreeLibrary(data));
    EXPECT_TRUE(ct::LoadedModules().empty());
    // An empty string alone would also fit a missing identifier. The error code shows that the
    // handle itself was refused.
    SetLastError(0);
    EXPECT_EQ(String(data, 1), u"") << "a freed module's strings are gone";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ModulesTest, StringLoadsFollowTheModulesLanguageFile) {
    HMODULE probe = LoadLibraryW(u"Probe.dll");
    ASSERT_NE(probe, nullptr);
    HRSRC r = FindResourceW(probe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(222));
    ASSERT_NE(r, nullptr);
    // The resource is 9 UTF-16 units of 2 bytes, 18 in all, with no terminator. That is why the
    // next check builds its string with an explicit length.
    ASSERT_EQ(SizeofResource(probe, r), 18u);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(LockResource(LoadResource(probe, r))), 9),
              u"Probe.dll");
    EXPECT_EQ(FindResourceW(probe, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(222)), nullptr);

    // Without its language file the module's own table serves.
    EXPECT_EQ(String(probe, 1), u"Probe one");
    EXPECT_EQ(String(probe, 7), u"");

    // Once the file is there, every string of the module comes from it.
    WriteDevice(u"\\Windows\\Probe.dll.0409.mui", kLanguageFile);
    // The probe was loaded, and its strings read, before the file existed. That earlier miss must
    // not be remembered, or the module's own text would still come back here.
    EXPECT_EQ(String(probe, 1), u"Sonde eins");
    EXPECT_EQ(String(probe, 7), u"Nur hier");
    EXPECT_EQ(String(probe, 2), u"") << "not taken from the module's own table";
    const ct::LoadedModule* mui = Loaded(u"Probe.dll.0409.mui");
    ASSERT_NE(mui, nullptr);
    EXPECT_TRUE(mui->dataOnly);
    EXPECT_EQ(ct::ModuleCountsOf(u"Probe.dll.0409.mui").loads, 1);
    EXPECT_EQ(String(probe, 1), u"Sonde eins");
    EXPECT_EQ(ct::ModuleCountsOf(u"Probe.dll.0409.mui").loads, 1) << "loaded once";

    // The language file goes with its module.
    EXPECT_TRUE(FreeLibrary(probe));
    // The test released just the probe, so the language file's reference must have been held on
    // the probe's behalf and dropped with it.
    EXPECT_TRUE(ct::LoadedModules().empty());
}

TEST_F(ModulesTest, LoaderFaults) {
    // Armed for the next load alone: the first attempt fails with nothing of the module run, and
    // the second one, with no disarming in between, succeeds.
    ASSERT_TRUE(ct::ArmFault(ct::kModuleLoad, 1));
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u"Probe.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(ct::ModuleCountsOf(u"Probe.dll").loads, 0) << "nothing of it ran";
    HMODULE probe = LoadLibraryW(u"Probe.dll");
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(ct::ArmFault(ct::kModuleEntry, 1));
    EXPECT_EQ(GetProcAddressW(probe, u"ProbeAdd"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_NE(GetProcAddressW(probe, u"ProbeAdd"), nullptr);
    EXPECT_EQ(ct::FaultsInjected(ct::kModuleEntry), 1);
    EXPECT_TRUE(FreeLibrary(probe));
}

// Moves the fault one call further each round until a load gets through without meeting it. If a
// load made three calls of a point, rounds 1 to 3 would have to fail and round 4 would end the
// loop. Each failed round must be followed by a load that works.
TEST_F(ModulesTest, DataModuleLoadFaultLoop) {
    WriteDevice(u"\\Windows\\Lang.mui", kLanguageFile);
    for (const char* point : {ct::kHeapAlloc, ct::kFileOpen, ct::kFileRead}) {
        for (ct::FaultMode mode : {ct::FaultMode::Transient, ct::FaultMode::Persistent}) {
            for (int nth = 1;; ++nth) {
                SCOPED_TRACE(std::string(point) + " #" + std::to_string(nth) +
                             (mode == ct::FaultMode::Persistent ? " persistent" : ""));
                // Ends the test if loads keep failing, since the loop has no other upper bound.
                ASSERT_LT(nth, 50);
                long blocks = ct::LiveHeapBlocks();
                ASSERT_TRUE(ct::ArmFault(point, nth, mode));
                HMODULE data = LoadLibraryExW(u"Lang.mui", nullptr, LOAD_LIBRARY_AS_DATAFILE);
                // Read before the reset below, which sets the counters back to zero.
                bool faulted = ct::FaultsInjected(point) > 0;
                ct::DisarmAllFaults();
                ct::ResetPlatform(); // counters to zero; the device root stays
                // No release is needed on success, because the reset has already unloaded the
                // module. A load that succeeded although the fault struck would have hidden an
                // error.
                if (data) {
                    EXPECT_FALSE(faulted) << "a fault reported as success";
                    break;
                }
                EXPECT_TRUE(faulted);
                EXPECT_EQ(ct::LiveHeapBlocks(), blocks);
                EXPECT_TRUE(ct::LoadedModules().empty());
                HMODULE next = LoadLibraryExW(u"Lang.mui", nullptr, LOAD_LIBRARY_AS_DATAFILE);
                ASSERT_NE(next, nullptr) << "the next load works";
                // String 7 is the last entry of the file, so reading it shows that the table was
                // taken in to its end.
                EXPECT_EQ(String(next, 7), u"Nur hier");
                EXPECT_TRUE(FreeLibrary(next));
            }
        }
    }
}

// Two references to a code module and a data module that has no file are left open on purpose; the
// reset must drop them all, whatever their counts.
TEST_F(ModulesTest, ResetDetachesWhatIsLoaded) {
    ASSERT_NE(LoadLibraryW(u"Probe.dll"), nullptr);
    ASSERT_NE(LoadLibraryW(u"Probe.dll"), nullptr);
    ASSERT_NE(ct::AddDataModule(u"Extra.mui", "STRINGTABLE BEGIN 1, \"x\" END"), nullptr);
    ct::ResetPlatform();
    EXPECT_TRUE(ct::LoadedModules().empty());
    EXPECT_EQ(ct::ModuleCountsOf(u"Probe.dll").loads, 0) << "counters start again";
    // Named again before the load, so the test does not depend on the reset keeping the folder.
    ASSERT_TRUE(ce::SetRomFolder(ULC_TEST_MODULE_DIR));
    HMODULE probe = LoadLibraryW(u"Probe.dll");
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(Entry<int (*)()>(probe, u"ProbeAttaches")(), 1) << "the reset unloaded the image";
    EXPECT_TRUE(FreeLibrary(probe));
}

} // namespace
