// The registry's records of the tests (RegistryOpens, KeysCreated) over the
// platform's registry: the program's import slots of RegOpenKeyExW and
// RegCreateKeyExW (the library's objects are the program's) bound to a
// recorder that hands each call on to them, while recording is on, as the
// Linux build records. Paths are spelled as asked from the root or from a
// key whose open was recorded; a key counts as created when it did not open
// before the call and the call succeeded.
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ce/registry.h"
#include "platform/ce/resources.h"
#include "platform/src/internal.h"
#include "platform/src/win32/countedcalls.h"
#include "platform/src/win32/importslots.h"
#include "platform/testing/testing.h"

extern "C" __declspec(dllimport) FARPROC __stdcall GetProcAddress(HMODULE module, const char* name);

namespace {

// The device's registry calls, in the convention platform/ce declares them.
using Open = decltype(&RegOpenKeyExW);
using Create = decltype(&RegCreateKeyExW);

struct RegistryRecords {
    std::mutex lock;
    std::vector<ce::testing::RegistryOpenRecord> opens;
    std::vector<std::u16string> keysCreated;
    std::map<HKEY, std::u16string> paths; // of the keys opened while recording
    Open open = nullptr;
    Create create = nullptr;
};

RegistryRecords& Records() {
    static RegistryRecords* r = new RegistryRecords; // lives past static destructors
    return *r;
}

// The path a key was opened by; empty when unknown.
std::u16string PathOf(HKEY key) {
    if (key == HKEY_LOCAL_MACHINE)
        return u"HKEY_LOCAL_MACHINE";
    if (key == HKEY_CURRENT_USER)
        return u"HKEY_CURRENT_USER";
    if (key == HKEY_CLASSES_ROOT)
        return u"HKEY_CLASSES_ROOT";
    std::lock_guard guard(Records().lock);
    auto it = Records().paths.find(key);
    return it == Records().paths.end() ? std::u16string() : it->second;
}

// The sub-key's names, empty ones skipped (as a path "\A\\B" names A, B).
std::vector<std::u16string> NamesOf(LPCWSTR subKey) {
    std::vector<std::u16string> names;
    const std::u16string_view path = subKey ? std::u16string_view(subKey) : std::u16string_view();
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = path.size();
        if (end > start)
            names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

void Record(HKEY key, LPCWSTR subKey, DWORD access, bool create, bool created, LSTATUS status,
            HKEY result, const std::vector<std::u16string>& made) {
    std::u16string path = PathOf(key);
    for (const std::u16string& name : NamesOf(subKey))
        path += u'\\' + name;
    RegistryRecords& r = Records();
    std::lock_guard guard(r.lock);
    r.opens.push_back({path, access, create, created, status == ERROR_SUCCESS});
    if (status == ERROR_SUCCESS) {
        r.keysCreated.insert(r.keysCreated.end(), made.begin(), made.end());
        r.paths[result] = path;
    }
}

LSTATUS RecordedOpen(HKEY key, LPCWSTR subKey, DWORD options, DWORD access, HKEY* result) {
    RegistryRecords& r = Records();
    const LSTATUS status = r.open(key, subKey, options, access, result);
    if (ce::testing::RecordingObservations())
        Record(key, subKey, access, false, false, status, result ? *result : nullptr, {});
    return status;
}

LSTATUS RecordedCreate(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                       DWORD access, void* security, HKEY* result, DWORD* disposition) {
    RegistryRecords& r = Records();
    if (!ce::testing::RecordingObservations())
        return r.create(key, subKey, reserved, keyClass, options, access, security, result,
                        disposition);
    // The keys of the path that do not open yet are the ones the call makes.
    std::vector<std::u16string> missing;
    std::u16string relative, spelled = PathOf(key);
    for (const std::u16string& name : NamesOf(subKey)) {
        relative += (relative.empty() ? u"" : u"\\") + name;
        spelled += u'\\' + name;
        HKEY probe = nullptr;
        if (!missing.empty() || r.open(key, relative.c_str(), 0, KEY_READ, &probe) != 0)
            missing.push_back(spelled);
        else
            RegCloseKey(probe);
    }
    const LSTATUS status =
        r.create(key, subKey, reserved, keyClass, options, access, security, result, disposition);
    Record(key, subKey, access, true, status == ERROR_SUCCESS && !missing.empty(), status,
           result ? *result : nullptr, missing);
    return status;
}

void ResetRegistryRecords() {
    std::lock_guard guard(Records().lock);
    Records().opens.clear();
    Records().keysCreated.clear();
    Records().paths.clear();
}

// Bound from the start; the reset joins the platform's.
const bool g_recording = [] {
    RegistryRecords& r = Records();
    // The device's edge in coredll.dll, through its counted form, which asks
    // the registry's fault point as our stand-in's open does.
    r.open = &ce::detail::CountedRegOpenKeyEx;
    r.create = &ce::detail::CountedRegCreateKeyEx;
    if (!r.open || !r.create)
        return false;
    ce::detail::AddServiceReset(&ResetRegistryRecords);
    HMODULE program = GetModuleHandleW(nullptr);
    return ce::detail::BindImport(program, "RegOpenKeyExW",
                                  reinterpret_cast<void*>(&RecordedOpen)) > 0 &&
           ce::detail::BindImport(program, "RegCreateKeyExW",
                                  reinterpret_cast<void*>(&RecordedCreate)) > 0;
}();

} // namespace

namespace ce::testing {

std::vector<RegistryOpenRecord> RegistryOpens() {
    std::lock_guard guard(Records().lock);
    return Records().opens;
}

std::vector<std::u16string> KeysCreated() {
    std::lock_guard guard(Records().lock);
    return Records().keysCreated;
}

} // namespace ce::testing
