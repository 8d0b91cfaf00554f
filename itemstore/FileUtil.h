// File presence and removal, used around every export.
#pragma once

#include "platform/ce/types.h"

// Non-zero when `path` names an existing file or folder. Null or empty gives
// 0; one trailing backslash is ignored.
int IsFilePresent(const WCHAR* path);
// Removes the file if there is one, read-only or not. Non-zero when no such
// file is left afterwards.
int DeleteFileIfPresent(const WCHAR* path);
