#include "itemstore/FileUtil.h"

#include "platform/ce/files.h"
#include "strings/CString.h"

int IsFilePresent(const WCHAR* path) {
    if (!path || !*path)
        return 0;
    CString copy(path);
    int length = copy.Length();
    if (length > 0 && copy[length - 1] == u'\\')
        copy.Delete(length - 1, 1);
    return GetFileAttributesW(copy) != INVALID_FILE_ATTRIBUTES;
}

int DeleteFileIfPresent(const WCHAR* path) {
    if (!IsFilePresent(path))
        return 1;
    SetFileAttributesW(path, 0);  // a read-only file can be removed too
    return DeleteFileW(path);
}
