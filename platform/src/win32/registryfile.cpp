// The device's registry file in the Windows build: the REGEDIT4 text form is
// read and written by the same code as on Linux (regfile.cpp, into the same
// tree), while the registry the library calls is the platform's. A load
// hands the tree to the platform: the device's roots are keys of this
// process under HKEY_CURRENT_USER\Software\ulcsim, which stand in for
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER in our modules' opens and creates
// (platform/src/win32/deviceregistry.h), so the library sees the device's
// registry alone (empty: every setting at its default), and the platform's
// own code in the process its own registry. Before the tree is written back, what the platform now
// holds there becomes the tree. The platform's HKEY_CLASSES_ROOT stays its own (its COM finds the
// PIM store there); the file's HKEY_CLASSES_ROOT keys are kept, not shown to the library. The host
// file is read and replaced whole through the platform's wide file calls.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/registry.h"
#include "platform/ce/time.h"
#include "platform/src/internal.h"
#include "platform/src/registry/tree.h"
#include "platform/src/win32/deviceregistry.h"
#include "platform/src/win32/hostpathform.h"

namespace {

using namespace ce::detail::reg;

constexpr DWORD kMoveReplace = 0x1; // MOVEFILE_REPLACE_EXISTING
constexpr DWORD kMoveThrough = 0x8; // MOVEFILE_WRITE_THROUGH
constexpr DWORD kMostValueName = 16384;

extern "C" {
__declspec(dllimport) BOOL __stdcall MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
__declspec(dllimport) DWORD __stdcall GetCurrentProcessId();
__declspec(dllimport) LSTATUS __stdcall RegDeleteTreeW(HKEY key, LPCWSTR subKey);
__declspec(dllimport) LSTATUS
    __stdcall RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameLength, DWORD* reserved,
                            DWORD* type, BYTE* data, DWORD* bytes);
__declspec(dllimport) LSTATUS
    __stdcall RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, DWORD* classLength, DWORD* reserved,
                               DWORD* subkeys, DWORD* longestSubkey, DWORD* longestClass,
                               DWORD* values, DWORD* longestValueName, DWORD* longestValue,
                               DWORD* security, FILETIME* written);
}

// The process's keys standing in for the device's roots, in the tree's
// order (kRootNames); null before the first load.
HKEY g_roots[kRootCount] = {};
HKEY g_process = nullptr;
std::u16string g_processKey;

void DropProcessKeys() {
    ce::detail::SetDeviceRegistryRoots(nullptr, nullptr);
    for (HKEY& root : g_roots)
        if (root) {
            RegCloseKey(root);
            root = nullptr;
        }
    if (g_process) {
        RegCloseKey(g_process);
        g_process = nullptr;
        RegDeleteTreeW(HKEY_CURRENT_USER, g_processKey.c_str());
    }
}

bool MakeProcessKeys() {
    g_processKey =
        u"Software\\ulcsim\\Process" + ce::FromUtf8(std::to_string(GetCurrentProcessId()));
    // One left by an earlier process of this number that did not end well.
    RegDeleteTreeW(HKEY_CURRENT_USER, g_processKey.c_str());
    if (RegCreateKeyExW(HKEY_CURRENT_USER, g_processKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &g_process, nullptr) != ERROR_SUCCESS)
        return false;
    for (size_t r = 0; r < kRootCount; ++r)
        if (RegCreateKeyExW(g_process, kRootNames[r], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &g_roots[r], nullptr) != ERROR_SUCCESS)
            return false;
    std::atexit(DropProcessKeys);
    ce::detail::SetDeviceRegistryRoots(g_roots[0], g_roots[1]);
    return true;
}

void WriteNode(HKEY key, const RegistryNode& node) {
    for (const Value& v : node.values)
        RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(),
                       static_cast<DWORD>(v.data.size()));
    for (const NodePtr& child : node.subkeys) {
        HKEY sub = nullptr;
        if (RegCreateKeyExW(key, child->name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub,
                            nullptr) != ERROR_SUCCESS)
            continue;
        WriteNode(sub, *child);
        RegCloseKey(sub);
    }
}

// A key's values and subkeys into `node`. The platform lists both by name;
// those the tree had before keep its order (the order they were made), new
// ones follow by name.
void ReadNode(HKEY key, RegistryNode& node, const RegistryNode* before) {
    DWORD longestName = 0, longestData = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &longestName, &longestData, nullptr, nullptr);
    std::u16string name(kMostValueName, u'\0');
    std::vector<BYTE> data(longestData + 2);
    std::vector<Value> read;
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = kMostValueName, type = 0, bytes = static_cast<DWORD>(data.size());
        const LSTATUS s =
            RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &bytes);
        if (s == ERROR_MORE_DATA) {
            data.resize(bytes + 2);
            --i;
            continue;
        }
        if (s != ERROR_SUCCESS)
            break;
        read.push_back({std::u16string(name.data(), nameLength), type,
                        std::vector<BYTE>(data.begin(), data.begin() + bytes)});
    }
    std::vector<bool> stored(read.size(), false);
    if (before)
        for (const Value& v : before->values)
            for (size_t i = 0; i < read.size(); ++i)
                if (!stored[i] && SameName(read[i].name, v.name)) {
                    StoreValue(node, read[i].name, read[i].type, std::move(read[i].data));
                    stored[i] = true;
                }
    for (size_t i = 0; i < read.size(); ++i)
        if (!stored[i])
            StoreValue(node, read[i].name, read[i].type, std::move(read[i].data));
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
        WCHAR subName[REG_MAX_KEY_NAME_LENGTH + 2];
        DWORD length = REG_MAX_KEY_NAME_LENGTH + 1;
        if (RegEnumKeyExW(key, i, subName, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(subName, length);
    }
    std::vector<std::u16string> ordered;
    if (before)
        for (const NodePtr& child : before->subkeys)
            for (std::u16string& n : names)
                if (!n.empty() && SameName(n, child->name)) {
                    ordered.push_back(std::move(n));
                    n.clear();
                }
    for (std::u16string& n : names)
        if (!n.empty())
            ordered.push_back(std::move(n));
    for (const std::u16string& subName : ordered) {
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, subName.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS)
            continue;
        const NodePtr was = before ? FindSubkey(*before, subName) : nullptr;
        ReadNode(sub, *AddSubkey(node, subName), was.get());
        RegCloseKey(sub);
    }
}

} // namespace

namespace ce::detail::reg {

bool ReadWholeFile(const std::string& hostPath, std::string* text, std::string* why) {
    HANDLE file = CreateFileW(HostPathW(hostPath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    char chunk[4096];
    while (file != INVALID_HANDLE_VALUE && !error) {
        DWORD n = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &n, nullptr))
            error = GetLastError();
        if (n == 0)
            break;
        text->append(chunk, n);
    }
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (error)
        *why = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? "No such file or directory"
                   : "error " + std::to_string(error);
    return !error;
}

bool WriteWholeFile(const std::string& hostPath, const std::string& text) {
    if (hostPath.empty())
        return false;
    const std::u16string target = HostPathW(hostPath);
    const std::u16string temp = target + u"." + FromUtf8(std::to_string(GetCurrentProcessId()));
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const int unfinished = NoteUnfinished(ToUtf8(temp));
    DWORD written = 0;
    bool ok = text.empty() ||
              (WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size());
    ok = CloseHandle(file) && ok;
    ok = ok && MoveFileExW(temp.c_str(), target.c_str(), kMoveReplace | kMoveThrough);
    if (!ok)
        DeleteFileW(temp.c_str());
    NoteFinished(unfinished);
    return ok;
}

void TreeReplaced() {
    if (!g_process && !MakeProcessKeys())
        return;
    State& s = Registry();
    std::lock_guard guard(s.lock);
    for (size_t r = 0; r < kRootCount; ++r) {
        RegDeleteTreeW(g_roots[r], nullptr); // what the root held: its keys and values
        WriteNode(g_roots[r], *s.tree.roots[r]);
    }
}

void SyncTree() {
    if (!g_process)
        return;
    Tree now = NewTree();
    State& s = Registry();
    std::lock_guard guard(s.lock);
    for (size_t r = 0; r < kRootCount; ++r)
        ReadNode(g_roots[r], *now.roots[r], s.tree.roots[r].get());
    std::swap(s.tree, now);
    Retire(now);
}

} // namespace ce::detail::reg
