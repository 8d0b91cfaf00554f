#include "itemstore/FileUtil.h"

#include "platform/ce/files.h"
#include "platform/ce/wstring.h"
#include "strings/CString.h"

int IsFilePresent(const WCHAR* path) {
    if (!path || !*path)
        return 0;
    size_t length = ce_wcslen(path);
    if (path[length - 1] != u'\\')
        return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
    // Without its trailing backslash. Device paths fit the stack buffer, so
    // the test works even when the heap does not (an export cleaning up
    // after a failed allocation relies on that).
    WCHAR shortCopy[260];
    if (length <= 260) {
        ce_wcscpyn(shortCopy, path, length);
        return GetFileAttributesW(shortCopy) != INVALID_FILE_ATTRIBUTES;
    }
    CString copy;
    copy.AssignText(static_cast<int>(length - 1), path);
    return copy.Length() > 0 && GetFileAttributesW(copy) != INVALID_FILE_ATTRIBUTES;
}

int DeleteFileIfPresent(const WCHAR* path) {
    if (!IsFilePresent(path))
        return 1;
    SetFileAttributesW(path, 0); // a read-only file can be removed too
    return DeleteFileW(path);
}
