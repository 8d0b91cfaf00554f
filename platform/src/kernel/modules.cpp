// The module loader. Code modules are host shared objects opened with the
// host's dynamic loader; data modules are language files read for their
// string tables. Every module has one record in the table, found by its
// device name, with a count of references.
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/ce/modules.h"
#include "platform/ce/resources.h"
#include "platform/ce/wstring.h"
#include "platform/src/hostfs.h"
#include "platform/src/internal.h"
#include "platform/src/modules.h"
#include "platform/testing/testing.h"

namespace ce::detail {
namespace {

// The language file named by a module's resource of this type and id.
constexpr UINT kLanguageFileType = 222;
constexpr UINT kLanguageFileId = 1;
// A language file larger than this is refused rather than read.
constexpr DWORD kLargestDataModule = 16 * 1024 * 1024;

// Two locks share this state. The inner one is a plain mutex and must not be held across dlopen or
// dlclose: an image's constructors or destructors may call RegisterModuleResources or
// UnregisterModuleResources, which take it.
struct LoaderState {
    std::mutex lock; // guards the two below; taken after the table's lock
    std::string romFolder;
    // Resources declared by each mapped image, by the image's base address.
    std::map<const void*, std::vector<CeResourceEntry>> declared;
    // Loads and entry calls by lower-case name since the last reset; guarded
    // by the table's lock.
    std::map<std::u16string, testing::ModuleCounts> counts;
    // Taken off the device by a test, by lower-case name; guarded by the
    // table's lock.
    std::vector<std::u16string> hiddenModules;
    // Each pair is a module's lower-case name and an entry name kept in its exact case, as
    // IsHiddenEntry compares them.
    std::vector<std::pair<std::u16string, std::string>> hiddenEntries;
};

// Never deleted, so a call made while statics are being destroyed at exit still finds it usable.
LoaderState& Loader() {
    static LoaderState* state = new LoaderState; // lives until exit
    return *state;
}

std::u16string Lower(const std::u16string& s) {
    std::u16string out = s;
    for (auto& c : out)
        c = ce_towlower(c);
    return out;
}

// Creates a zeroed record at the first use of a name. The caller holds the table's lock.
testing::ModuleCounts& CountsOf(const std::u16string& name) {
    return Loader().counts[Lower(name)];
}

// Accepts either separator: "\Windows\a.dll" and "/Windows/a.dll" both give "a.dll", and a path
// that ends in a separator gives an empty name.
std::u16string LeafOf(const std::u16string& path) {
    size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

bool IsPath(const std::u16string& name) {
    return name.find_first_of(u"\\/") != std::u16string::npos;
}

// The base address serves as an image's identity: it keys the declared resources and tells in
// OwnSymbol whose symbol was found. Null when the address lies in no loaded image.
const void* BaseOf(const void* address) {
    Dl_info info;
    if (!dladdr(address, &info))
        return nullptr;
    return info.dli_fbase;
}

// Goes through the address of the image's dynamic section, which lies inside the image, so the
// result is the same dladdr base that BaseOf gives for the image's symbols and tables. The link
// map's own l_addr is a load offset and need not equal that base.
const void* BaseOfHandle(void* handle) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return nullptr;
    return BaseOf(map->l_ld);
}

// A symbol that the image itself defines, not one of the images it links.
void* OwnSymbol(const CeModule& m, const char* name) {
    // dlsym on a handle also searches the libraries the image depends on. Without the comparison
    // of bases, a module with no DllMain could have a dependency's DllMain called in its place.
    void* symbol = dlsym(m.host, name);
    if (!symbol || BaseOf(symbol) != m.hostBase)
        return nullptr;
    return symbol;
}

// Where the file is on the host, the path the device is told, and the name its record is found by.
// The first two need not correspond: a ROM file is reported under \Windows.
struct FoundFile {
    std::string host;
    std::u16string devicePath;
    std::u16string name;
};

// The host entry of `folder` named `name` without regard to case.
std::string FindInHostFolder(const std::string& folder, const std::u16string& name) {
    // Reads the whole folder at each call and keeps no index. A folder that cannot be opened
    // counts as one without the name.
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return {};
    std::string found;
    while (dirent* e = readdir(dir)) {
        std::string entry = e->d_name;
        if (ce_wcsicmp(FromUtf8(entry).c_str(), name.c_str()) != 0)
            continue;
        // Among names that differ in case the smallest wins, so the result does not depend on the
        // folder's order: of "a.dll" and "A.dll" it is "A.dll", as 'A' sorts before 'a'.
        if (found.empty() || entry < found)
            found = entry;
    }
    closedir(dir);
    return found.empty() ? std::string() : folder + "/" + found;
}

// The name of a module is the name of its file, as the file system spells it.
std::u16string HostLeaf(const std::string& host) {
    size_t slash = host.rfind('/');
    return FromUtf8(slash == std::string::npos ? host : host.substr(slash + 1));
}

bool IsHostFile(const std::string& host) {
    return Inspect(host, nullptr, nullptr) == Entry::File;
}

// Looks for a module file: a device path as given, else \Windows, else the
// ROM folder. False with *error set when there is none.
bool FindModuleFile(const std::u16string& name, FoundFile& out, DWORD* error) {
    *error = ERROR_MOD_NOT_FOUND;
    // A name with a separator is tried at that place and nowhere else. Any failure to map it, a
    // refused character included, is reported as ERROR_MOD_NOT_FOUND. The device path keeps the
    // caller's spelling, while the module's name takes the host's.
    if (IsPath(name)) {
        MappedPath mapped;
        if (MapPath(name.c_str(), mapped) != ERROR_SUCCESS || !IsHostFile(mapped.host))
            return false;
        out = {mapped.host, name, HostLeaf(mapped.host)};
        return true;
    }
    std::u16string inWindows = u"\\Windows\\" + name;
    MappedPath mapped;
    if (MapPath(inWindows.c_str(), mapped) == ERROR_SUCCESS && IsHostFile(mapped.host)) {
        // The path is rebuilt from the host's spelling: a request for "FOO.DLL" that finds
        // "foo.dll" is recorded as "\Windows\foo.dll".
        out = {mapped.host, u"\\Windows\\" + HostLeaf(mapped.host), HostLeaf(mapped.host)};
        return true;
    }
    // Copied out so that the folder is searched without holding the lock.
    std::string rom;
    {
        std::lock_guard<std::mutex> guard(Loader().lock);
        rom = Loader().romFolder;
    }
    if (rom.empty())
        return false;
    std::string host = FindInHostFolder(rom, name);
    if (host.empty() || !IsHostFile(host))
        return false;
    // A ROM module presents itself as a file of \Windows although its host file is elsewhere.
    // LoadData notices the difference by mapping the device path again.
    out = {host, u"\\Windows\\" + HostLeaf(host), HostLeaf(host)};
    return true;
}

// Compares the file name alone: once "\Windows\a.dll" is loaded, a request for "\App\a.dll" finds
// that same module. The main module is not in the list and is not found here. The caller holds the
// table's lock.
CeModule* FindLoaded(ModuleTable& t, const std::u16string& name) {
    std::u16string leaf = LeafOf(name);
    for (auto& m : t.modules)
        if (ce_wcsicmp(m->name.c_str(), leaf.c_str()) == 0)
            return m.get();
    return nullptr;
}

// The table owns its records, so erasing the entry destroys *m and every pointer to it becomes
// stale.
void Remove(ModuleTable& t, CeModule* m) {
    for (auto it = t.modules.begin(); it != t.modules.end(); ++it)
        if (it->get() == m) {
            t.modules.erase(it);
            return;
        }
}

// Takes over the resources the image declared.
void TakeDeclaredResources(CeModule& m) {
    // The entries are copied under the lock and parsed after it is released. They must have been
    // registered by the time dlopen returns, since LoadCode looks for them once, right after it.
    std::vector<CeResourceEntry> entries;
    {
        std::lock_guard<std::mutex> guard(Loader().lock);
        auto it = Loader().declared.find(m.hostBase);
        if (it != Loader().declared.end())
            entries = it->second;
    }
    for (const CeResourceEntry& e : entries) {
        // The copy gives the module its own bytes and also puts a terminating zero behind a string
        // table, which the parser receives as a plain character pointer.
        std::string bytes(static_cast<const char*>(e.data), e.size);
        if (e.type == RT_STRING_TYPE)
            ParseStringTable(bytes.c_str(), m.strings, nullptr);
        else
            m.resources[{e.type, e.id}] = std::move(bytes);
    }
}

// The whole file, read through the device's file calls when it is a device
// file (so that their faults apply), into a block of the process heap.
bool ReadModuleFile(const FoundFile& file, bool deviceFile, std::string& text, DWORD* error) {
    // Files outside the device's view, such as those of the ROM folder, are read with the host's
    // own calls.
    if (!deviceFile) {
        FILE* f = std::fopen(file.host.c_str(), "rb");
        if (!f) {
            *error = ERROR_MOD_NOT_FOUND;
            return false;
        }
        char chunk[4096];
        size_t n;
        // The size test stops the loop soon after the limit is passed, so an oversized file costs
        // at most one 4096-byte chunk beyond 16 MiB before it is refused.
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && text.size() <= kLargestDataModule)
            text.append(chunk, n);
        std::fclose(f);
        if (text.size() > kLargestDataModule) {
            *error = ERROR_BAD_FORMAT;
            return false;
        }
        return true;
    }
    HANDLE h = CreateFileW(file.devicePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    DWORD size = GetFileSize(h, nullptr);
    // INVALID_FILE_SIZE is the largest DWORD and would also pass for "too large", so the two cases
    // are told apart when the error is chosen. The last error is read before CloseHandle can
    // change it.
    if (size == INVALID_FILE_SIZE || size > kLargestDataModule) {
        *error = size == INVALID_FILE_SIZE ? GetLastError() : ERROR_BAD_FORMAT;
        CloseHandle(h);
        return false;
    }
    // An empty file still asks for one byte, so that a null block can mean nothing but lack of
    // memory.
    auto* block = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size ? size : 1));
    if (!block) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        CloseHandle(h);
        return false;
    }
    DWORD done = 0;
    bool ok = true;
    // A read may return less than was asked for. With size 10 and a first read of 6, the next asks
    // for 4 bytes at offset 6.
    while (done < size) {
        DWORD got = 0;
        if (!ReadFile(h, block + done, size - done, &got, nullptr)) {
            *error = GetLastError();
            ok = false;
            break;
        }
        if (got == 0)
            break; // the file shrank; take what is there
        done += got;
    }
    CloseHandle(h);
    // On a failed read the text stays as it was passed in, and the block is freed either way.
    if (ok)
        text.assign(block, done);
    HeapFree(GetProcessHeap(), 0, block);
    return ok;
}

CeModule* LoadData(ModuleTable& t, const FoundFile& file, DWORD* error) {
    // The file counts as a device file only when its device path leads back to the very host file
    // that was found. For a ROM file \Windows leads to another path, so it is read directly.
    MappedPath mapped;
    bool deviceFile =
        MapPath(file.devicePath.c_str(), mapped) == ERROR_SUCCESS && mapped.host == file.host;
    std::string text;
    if (!ReadModuleFile(file, deviceFile, text, error))
        return nullptr;
    // A code module asked for as data gets its own error instead of a parse failure. The literal
    // is in two parts because 'E' is a hex digit: written together, "\x7fE" would be read as one
    // escape.
    if (text.compare(0, 4,
                     "\x7f"
                     "ELF") == 0) {
        *error = ERROR_BAD_EXE_FORMAT;
        return nullptr;
    }
    const char* script = text.c_str();
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        script += 3; // a UTF-8 byte-order mark
    // The record joins the table only after its text has parsed, so a failure leaves nothing
    // behind. Its single reference belongs to the caller.
    auto m = std::make_unique<CeModule>();
    if (!ParseStringTable(script, m->strings, nullptr)) {
        *error = ERROR_BAD_FORMAT;
        return nullptr;
    }
    m->kind = CeModule::Kind::Data;
    m->name = file.name;
    m->devicePath = file.devicePath;
    m->hostPath = file.host;
    m->references = 1;
    t.modules.push_back(std::move(m));
    CountsOf(file.name).loads++;
    return t.modules.back().get();
}

void Unload(ModuleTable& t, CeModule* m);

// An empty function means that nobody listens. Guarded by the table's lock, like the counts.
std::function<void(const std::u16string&, DWORD)>& EntryObserver() {
    static auto* observer = new std::function<void(const std::u16string&, DWORD)>;
    return *observer;
}

// Called just before the module's entry runs, on the same thread and with the table's lock held.
void NotifyEntry(const std::u16string& name, DWORD reason) {
    if (EntryObserver())
        EntryObserver()(name, reason);
}

// Compares the file name alone, so a hidden module is not found by a full path either. Load asks
// this after searching the table, so a module that is already loaded stays reachable.
bool IsHidden(const std::u16string& name) {
    std::u16string leaf = Lower(LeafOf(name));
    for (const auto& h : Loader().hiddenModules)
        if (h == leaf)
            return true;
    return false;
}

bool IsHiddenEntry(const CeModule& m, const std::string& entry) {
    std::u16string leaf = Lower(m.name);
    for (const auto& h : Loader().hiddenEntries)
        if (h.first == leaf && h.second == entry)
            return true;
    return false;
}

CeModule* LoadCode(ModuleTable& t, const FoundFile& file, DWORD* error) {
    // RTLD_NOW resolves the functions here, so an unresolved one fails the load and not a later
    // call. RTLD_LOCAL keeps the module's symbols from serving images loaded afterwards.
    void* host = dlopen(file.host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!host) {
        *error = ERROR_BAD_EXE_FORMAT;
        return nullptr;
    }
    auto owned = std::make_unique<CeModule>();
    CeModule* m = owned.get();
    m->kind = CeModule::Kind::Code;
    m->name = file.name;
    m->devicePath = file.devicePath;
    m->hostPath = file.host;
    m->host = host;
    // Must be set before the two steps that depend on it: finding the declared resources and
    // looking up DllMain.
    m->hostBase = BaseOfHandle(host);
    m->references = 1;
    TakeDeclaredResources(*m);
    // The record is in the table before DllMain runs, so an entry that asks for its own module
    // finds it; the table's lock is recursive for such calls. The move hands over ownership but
    // leaves the record at the same address, so m stays valid.
    t.modules.push_back(std::move(owned));
    testing::ModuleCounts& counts = CountsOf(file.name);
    counts.loads++;
    if (auto entry = reinterpret_cast<PDLL_MAIN>(OwnSymbol(*m, "DllMain"))) {
        counts.attaches++;
        NotifyEntry(m->name, DLL_PROCESS_ATTACH);
        if (!entry(m, DLL_PROCESS_ATTACH, nullptr)) {
            // As the platform does for a refusal from LoadLibrary: the module
            // hears detach, then goes.
            m->references = 0;
            // This erases the record, so m must not be used after it.
            Unload(t, m);
            *error = ERROR_DLL_INIT_FAILED;
            return nullptr;
        }
    }
    return m;
}

// Detaches and unloads a module whose last reference went.
void Unload(ModuleTable& t, CeModule* m) {
    if (m->kind == CeModule::Kind::Code) {
        // The entry hears detach while its record is still in the table and its image still
        // mapped.
        if (auto entry = reinterpret_cast<PDLL_MAIN>(OwnSymbol(*m, "DllMain"))) {
            CountsOf(m->name).detaches++;
            NotifyEntry(m->name, DLL_PROCESS_DETACH);
            entry(m, DLL_PROCESS_DETACH, nullptr);
        }
    }
    // Both are copied out now because Remove destroys the record that holds them.
    CeModule* language = m->languageModule;
    void* host = m->host;
    CountsOf(m->name).unloads++;
    Remove(t, m); // m is gone from here on
    if (host)
        dlclose(host);
    // Gives back the reference StringSource took. The language file goes too when this was the
    // last one, unless another holder keeps it loaded.
    if (language && --language->references == 0)
        Unload(t, language);
}

HMODULE Load(const std::u16string& name, DWORD flags) {
    if (ShouldFail(Fault::ModuleLoad)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    ModuleTable& t = Modules();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    // A loaded module gains a reference and its DllMain is not called again. The flags play no
    // part here: whichever way it was first loaded, the same record is returned.
    if (CeModule* loaded = FindLoaded(t, name)) {
        loaded->references++;
        return loaded;
    }
    FoundFile file;
    DWORD error = ERROR_SUCCESS;
    // For a hidden module the search is skipped and error is still ERROR_SUCCESS, which is why it
    // is set inside the block.
    if (IsHidden(name) || !FindModuleFile(name, file, &error)) {
        if (IsHidden(name))
            error = ERROR_MOD_NOT_FOUND;
        SetLastError(error);
        return nullptr;
    }
    CeModule* m =
        (flags & LOAD_LIBRARY_AS_DATAFILE) ? LoadData(t, file, &error) : LoadCode(t, file, &error);
    if (!m)
        SetLastError(error);
    return m;
}

} // namespace

ModuleTable& Modules() {
    static ModuleTable* table = new ModuleTable; // lives until exit
    return *table;
}

// Null stands for the main module, so callers that must refuse null test for it themselves. The
// handle is only compared and not dereferenced, so one whose record is gone gives null instead of
// a bad access.
CeModule* LiveModule(ModuleTable& t, HMODULE module) {
    if (!module || module == &t.mainModule)
        return &t.mainModule;
    for (auto& m : t.modules)
        if (m.get() == module)
            return m.get();
    return nullptr;
}

// Chooses whose string table serves a module: the language file's if it loads, otherwise the
// module's own. Success is remembered in languageModule; a failure is not, so the next call tries
// again.
CeModule* StringSource(CeModule* module) {
    if (module->languageModule)
        return module->languageModule;
    auto it = module->resources.find({kLanguageFileType, kLanguageFileId});
    if (it == module->resources.end())
        return module;
    // The resource holds the file's base name in UTF-16 without a terminator;
    // the language file is that name, the UI language in four hex digits and
    // ".mui".
    std::u16string base(reinterpret_cast<const char16_t*>(it->second.data()),
                        it->second.size() / sizeof(char16_t));
    // For 0x0409 this gives ".0409", six bytes with the terminator, so a base of "app" leads to
    // "app.0409.mui".
    char language[8];
    std::snprintf(language, sizeof language, ".%04x", GetUserDefaultUILanguage());
    std::u16string file = base + FromUtf8(language) + u".mui";
    // A missing language file is an ordinary case, so the caller's last error is put back whatever
    // Load sets.
    DWORD lastError = GetLastError();
    HMODULE loaded = Load(file, LOAD_LIBRARY_AS_DATAFILE);
    SetLastError(lastError);
    if (!loaded)
        return module; // not there (yet): the module's own table serves
    // The module now owns the reference Load returned, and Unload releases it.
    module->languageModule = loaded;
    return loaded;
}

// Unloads everything whatever the counts say, so handles obtained earlier become stale. The ROM
// folder and the declared resources are kept.
void ResetResources() {
    ModuleTable& t = Modules();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    // Code modules hear detach, last loaded first, as at process exit.
    while (!t.modules.empty()) {
        CeModule* last = t.modules.back().get();
        last->references = 0;
        // A language file first loaded on behalf of this module stands later in the list and is
        // already destroyed by now, so Unload must not follow the pointer.
        last->languageModule = nullptr; // the loop reaches it on its own
        Unload(t, last);
    }
    t.mainModule.strings.clear();
    t.mainModule.resources.clear();
    t.mainModule.languageModule = nullptr;
    t.mainModule.threadCallsDisabled = false;
    // Cleared after the loop, because each unload still counts there and still reports to the
    // observer.
    Loader().counts.clear();
    EntryObserver() = nullptr;
    Loader().hiddenModules.clear();
    Loader().hiddenEntries.clear();
}

} // namespace ce::detail

using ce::detail::Modules;
using ce::detail::ModuleTable;

extern "C" {

HMODULE LoadLibraryW(LPCWSTR name) {
    return LoadLibraryExW(name, nullptr, 0);
}

HMODULE LoadLibraryExW(LPCWSTR name, HANDLE, DWORD flags) {
    // Loading as a data file is the one flag accepted; any other bit is refused. The unnamed
    // handle argument is ignored.
    if (!name || !*name || (flags & ~LOAD_LIBRARY_AS_DATAFILE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return ce::detail::Load(name, flags);
}

BOOL FreeLibrary(HMODULE module) {
    ModuleTable& t = Modules();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    CeModule* m = ce::detail::LiveModule(t, module);
    // LiveModule turns null into the main module, so null has to be refused separately here.
    if (!module || !m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (--m->references == 0)
        ce::detail::Unload(t, m);
    return TRUE;
}

FARPROC GetProcAddressW(HMODULE module, LPCWSTR name) {
    if (ce::detail::ShouldFail(ce::detail::Fault::ModuleEntry)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // An entry asked for by number is refused: the lookup below goes by symbol name.
    if (!name || IS_INTRESOURCE(name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    ModuleTable& t = Modules();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    CeModule* m = ce::detail::LiveModule(t, module);
    if (!m || m->kind != CeModule::Kind::Code) {
        SetLastError(m ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::string entry = ce::ToUtf8(name);
    // The name is matched in its exact case. A hidden entry gives the same error as one the module
    // does not define.
    void* symbol =
        ce::detail::IsHiddenEntry(*m, entry) ? nullptr : ce::detail::OwnSymbol(*m, entry.c_str());
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL DisableThreadLibraryCalls(HMODULE module) {
    ModuleTable& t = Modules();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    CeModule* m = ce::detail::LiveModule(t, module);
    if (!module || !m || m->kind != CeModule::Kind::Code) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // This only records the request; LoadedModules reports it to tests.
    m->threadCallsDisabled = true;
    return TRUE;
}

// Adds no reference, so the handle lasts only as long as someone else keeps the module loaded.
HMODULE GetModuleHandleW(LPCWSTR name) {
    ModuleTable& t = Modules();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    if (!name)
        return &t.mainModule;
    if (CeModule* m = ce::detail::FindLoaded(t, name))
        return m;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD capacity) {
    ModuleTable& t = Modules();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    CeModule* m = ce::detail::LiveModule(t, module);
    // One branch serves both failures: a handle that is not live is reported first, and a null or
    // zero-length buffer counts as too small.
    if (!m || !buffer || capacity == 0) {
        SetLastError(m ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(ce_wcscpyn(buffer, m->devicePath.c_str(), capacity));
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    // Names and types given as text are refused, since resources are kept under numeric type and
    // id.
    if (!IS_INTRESOURCE(name) || !IS_INTRESOURCE(type)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    UINT id = static_cast<UINT>(reinterpret_cast<UINT_PTR>(name));
    UINT kind = static_cast<UINT>(reinterpret_cast<UINT_PTR>(type));
    ModuleTable& t = Modules();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    CeModule* m = ce::detail::LiveModule(t, module);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto it = m->resources.find({kind, id});
    if (it == m->resources.end()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    // The handle is the address of the stored bytes inside the module's record, so it is valid
    // only while the module stays loaded.
    return &it->second;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    return resource ? static_cast<DWORD>(static_cast<const std::string*>(resource)->size()) : 0;
}

// Returns the stored bytes themselves, not a copy. The caller frees nothing, and LockResource has
// only to hand the pointer back.
HANDLE LoadResource(HMODULE, HRSRC resource) {
    return resource ? const_cast<char*>(static_cast<std::string*>(resource)->data()) : nullptr;
}

void* LockResource(HANDLE loaded) {
    return loaded;
}

WORD GetUserDefaultUILanguage() {
    return 0x0409;
}

} // extern "C"

namespace ce {

// An empty name unsets the folder. A relative one is kept as given and so follows the process's
// current folder. Modules already loaded are not affected.
bool SetRomFolder(const std::string& hostFolder) {
    if (!hostFolder.empty() &&
        detail::Inspect(hostFolder, nullptr, nullptr) != detail::Entry::Folder)
        return false;
    std::lock_guard<std::mutex> guard(detail::Loader().lock);
    detail::Loader().romFolder = hostFolder;
    return true;
}

std::string RomFolder() {
    std::lock_guard<std::mutex> guard(detail::Loader().lock);
    return detail::Loader().romFolder;
}

// Finds the folder from the place of the image that holds this very function, so it moves with the
// library. An empty result can be passed to SetRomFolder, where it means no folder.
std::string BundledRomFolder() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&BundledRomFolder), &info) || !info.dli_fname)
        return {};
    const std::string self = info.dli_fname;
    const size_t slash = self.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : self.substr(0, slash);
    const std::string installed = folder + "/ulcpim/modules";
    if (detail::Inspect(installed, nullptr, nullptr) == detail::Entry::Folder)
        return installed;
#if defined(CE_BUILD_LIBRARY_FOLDER) && defined(CE_BUILD_ROM_FOLDER)
    // The build tree keeps its modules elsewhere; only its own copy of the
    // library names them, so that an installed copy never loads the build's.
    struct stat own, built;
    // Compares device and inode rather than text, so a link or another spelling of the build
    // folder still matches.
    if (stat(folder.c_str(), &own) == 0 && stat(CE_BUILD_LIBRARY_FOLDER, &built) == 0 &&
        own.st_dev == built.st_dev && own.st_ino == built.st_ino &&
        detail::Inspect(CE_BUILD_ROM_FOLDER, nullptr, nullptr) == detail::Entry::Folder)
        return CE_BUILD_ROM_FOLDER;
#endif
    return {};
}

void RegisterModuleResources(const CeResourceEntry* table, int count) {
    // The table's own address tells which image declares it, so it must be data inside that image
    // and not a heap copy.
    const void* base = detail::BaseOf(table);
    std::lock_guard<std::mutex> guard(detail::Loader().lock);
    // A second call from the same image replaces its first table, and a negative count is taken as
    // zero. The entries are copied, but their data pointers still lead into the image.
    detail::Loader().declared[base].assign(table, table + (count > 0 ? count : 0));
}

void UnregisterModuleResources(const CeResourceEntry* table) {
    const void* base = detail::BaseOf(table);
    std::lock_guard<std::mutex> guard(detail::Loader().lock);
    // Keeps a later image mapped at the same address from inheriting these entries. Modules
    // already loaded have their own copies.
    detail::Loader().declared.erase(base);
}

namespace testing {

std::vector<LoadedModule> LoadedModules() {
    ModuleTable& t = Modules();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    std::vector<LoadedModule> out;
    for (auto& m : t.modules)
        out.push_back({m->name, m->devicePath, m->hostPath, m->kind == CeModule::Kind::Data,
                       m->references, m->threadCallsDisabled});
    return out;
}

void SetModuleEntryObserver(std::function<void(const std::u16string&, DWORD)> observer) {
    std::lock_guard<std::recursive_mutex> guard(Modules().lock);
    detail::EntryObserver() = std::move(observer);
}

// Takes a bare file name: IsHidden compares it with the last part of a path, so a name stored with
// a folder would not match.
void HideModule(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> guard(Modules().lock);
    detail::Loader().hiddenModules.push_back(detail::Lower(name));
}

void HideModuleEntry(const std::u16string& module, const std::string& entry) {
    std::lock_guard<std::recursive_mutex> guard(Modules().lock);
    detail::Loader().hiddenEntries.emplace_back(detail::Lower(module), entry);
}

ModuleCounts ModuleCountsOf(const std::u16string& name) {
    std::lock_guard<std::recursive_mutex> guard(Modules().lock);
    // Searches instead of using CountsOf, so that asking about an unknown name adds no record.
    auto it = detail::Loader().counts.find(detail::Lower(name));
    return it == detail::Loader().counts.end() ? ModuleCounts{} : it->second;
}

} // namespace testing
} // namespace ce
