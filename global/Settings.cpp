// The settings readers. Every call goes to the registry; nothing is cached.
#include "global/Settings.h"

#include <cstdint>
#include <cstring>

#include "itemstore/FileUtil.h"
#include "platform/ce/files.h"
#include "platform/ce/wstring.h"

namespace {

constexpr DWORD kAllAccess = 0xF003F;
constexpr int32_t kStringLimit = 260;
constexpr const WCHAR* kVoiceMailType = u"\\Software\\Microsoft\\Inbox\\MsgTypes\\IPM\\VoiceMail";
// String setting 39 reads the display name from the voice-mail message type's
// own key, whose presence is what setting 167 answers: that key belongs to the
// platform's registration of the type, so a read opens it and never creates it
// (a created empty key would read as "voice mail installed").

HKEY OpenOrCreate(const WCHAR* keyPath, HKEY rootKey) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(rootKey, keyPath, 0, nullptr, 0, kAllAccess, nullptr, &key, &disposition) !=
        ERROR_SUCCESS)
        return nullptr;
    return key;
}

} // namespace

uint32_t ReadRegistryDword(const WCHAR* keyPath, const WCHAR* valueName, uint32_t defaultValue,
                           HKEY rootKey) {
    HKEY key = OpenOrCreate(keyPath, rootKey);
    if (!key)
        return defaultValue;
    // Zeroed, so that a value shorter than four bytes reads as that number.
    BYTE buffer[4] = {0, 0, 0, 0};
    DWORD size = sizeof buffer;
    LSTATUS status = RegQueryValueExW(key, valueName, nullptr, nullptr, buffer, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return defaultValue;
    uint32_t value;
    std::memcpy(&value, buffer, sizeof value);
    return value;
}

namespace {

bool QueryValue(HKEY key, const WCHAR* valueName, void* buffer, DWORD* size) {
    if (!key)
        return false;
    LSTATUS status =
        RegQueryValueExW(key, valueName, nullptr, nullptr, static_cast<BYTE*>(buffer), size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// As ReadRegistryValue, with a plain open: a missing key stays missing.
bool ReadExistingRegistryValue(const WCHAR* keyPath, const WCHAR* valueName, void* buffer,
                               DWORD* size, HKEY rootKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(rootKey, keyPath, 0, kAllAccess, &key) != ERROR_SUCCESS)
        return false;
    return QueryValue(key, valueName, buffer, size);
}

using ValueReader = bool (*)(const WCHAR*, const WCHAR*, void*, DWORD*, HKEY);

CString& ReadStringWith(ValueReader reader, const WCHAR* keyPath, const WCHAR* valueName,
                        CString& out, int32_t limit, HKEY rootKey) {
    out.Clear();
    if (limit <= 0)
        return out;
    WCHAR* buffer = out.GetWriteBuffer(limit);
    if (!buffer)
        return out;
    std::memset(buffer, 0, static_cast<size_t>(limit) * sizeof(WCHAR));
    DWORD size = static_cast<DWORD>(limit) * sizeof(WCHAR);
    bool read = reader(keyPath, valueName, buffer, &size, rootKey);
    // The buffer's own terminator at index `limit` bounds a value without one.
    out.ReleaseWriteBuffer(read ? -1 : 0);
    return out;
}

} // namespace

bool ReadRegistryValue(const WCHAR* keyPath, const WCHAR* valueName, void* buffer, DWORD* size,
                       HKEY rootKey) {
    return QueryValue(OpenOrCreate(keyPath, rootKey), valueName, buffer, size);
}

CString& ReadRegistryString(const WCHAR* keyPath, const WCHAR* valueName, CString& out,
                            int32_t limit, HKEY rootKey) {
    return ReadStringWith(ReadRegistryValue, keyPath, valueName, out, limit, rootKey);
}

bool RegistrySubkeyExists(const CString& keyPath, HKEY rootKey) {
    if (keyPath.IsEmpty())
        return false;
    int last = keyPath.FindLast(u'\\');
    if (last < 0)
        return false;
    CString parent = keyPath.Left(last);
    CString leaf = keyPath.Mid(last + 1, keyPath.Length() - last - 1);
    // A copy that failed for lack of memory would ask the wrong key.
    if (parent.Length() != last || leaf.Length() != keyPath.Length() - last - 1)
        return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(rootKey, parent, 0, kAllAccess, &key) != ERROR_SUCCESS)
        return false;
    bool found = false;
    WCHAR name[260];
    for (DWORD index = 0;; ++index) {
        DWORD length = 260;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        // Registry names match without regard to case, and so does this test.
        if (ce_wcsicmp(name, leaf) == 0) {
            found = true;
            break;
        }
    }
    RegCloseKey(key);
    return found;
}

bool EnsureFolderPath(const WCHAR* path) {
    if (!path || !*path || path[0] != u'\\')
        return false;
    // One private copy that ends with a backslash; each folder to make is
    // that copy cut at one of its backslashes. Nothing is allocated after the
    // copy, so a failed allocation cannot make a folder under a wrong name.
    size_t length = ce_wcslen(path);
    if (length >= static_cast<size_t>(INT32_MAX))
        return false;
    CString copy;
    WCHAR* buffer = copy.GetWriteBuffer(static_cast<int>(length) + 1);
    if (!buffer)
        return false; // no memory for the copy
    ce_wcscpyn(buffer, path, length + 1);
    if (buffer[length - 1] != u'\\') {
        buffer[length++] = u'\\';
        buffer[length] = 0;
    }
    for (size_t end = 1; end < length; ++end) {
        if (buffer[end] != u'\\')
            continue;
        buffer[end] = 0;
        if (!IsFilePresent(buffer))
            CreateDirectoryW(buffer, nullptr); // a failure shows later, when the folder is used
        buffer[end] = u'\\';
    }
    copy.ReleaseWriteBuffer(static_cast<int>(length));
    return true;
}

uint32_t GetDwordSetting(int32_t id) {
    if (id < 0 || id >= kDwordSettingCount || DwordSettingTable[id].id != id)
        return 0;
    if (id == ulc_setting::dword::kVoiceMailInstalled)
        return RegistrySubkeyExists(CString(kVoiceMailType), HKEY_CURRENT_USER) ? 1 : 0;
    const DwordSetting& row = DwordSettingTable[id];
    return ReadRegistryDword(row.keyPath, row.valueName, row.defaultValue, row.rootKey);
}

CString& GetStringSetting(int32_t id, CString& out) {
    out.Clear();
    if (id < 0 || id >= kStringSettingCount || StringSettingTable[id].id != id)
        return out;
    const StringSetting& row = StringSettingTable[id];
    return ReadStringWith(id == ulc_setting::string::kVoiceMailTypeName ? ReadExistingRegistryValue
                                                                        : ReadRegistryValue,
                          row.keyPath, row.valueName, out, kStringLimit, row.rootKey);
}

const WCHAR* PathSettingKey(int32_t id) {
    return id == ulc_setting::path::kDebugLog ? ulc_setting::key::kMm1.text
                                              : ulc_setting::key::kFolder.text;
}

CString& GetPathSetting(int32_t id, CString& out) {
    out.Clear();
    if (id < 0 || id >= kPathSettingCount || PathSettingTable[id].id != id)
        return out;
    const PathSetting& row = PathSettingTable[id];
    ReadRegistryString(PathSettingKey(id), row.valueName, out, kStringLimit, HKEY_LOCAL_MACHINE);
    if (out.IsEmpty())
        out = row.defaultPath;
    if (row.ensureFolder == 1) {
        if (!IsFilePresent(out))
            EnsureFolderPath(out);
        if (out.IsEmpty() || out[out.Length() - 1] != u'\\')
            out += u'\\';
    }
    return out;
}
