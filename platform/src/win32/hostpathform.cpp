#include "platform/src/win32/hostpathform.h"

#include "platform/ce/device.h"
#include "platform/ce/types.h"

extern "C" __declspec(dllimport) DWORD __stdcall GetCurrentDirectoryW(DWORD size, LPWSTR buffer);

namespace ce::detail {
namespace {

// The folder the process started in, read when this DLL is loaded: before
// any command moves the current drive.
const std::u16string g_startFolder = [] {
    WCHAR buffer[1024];
    const DWORD n = GetCurrentDirectoryW(1024, buffer);
    std::u16string folder(buffer, n > 0 && n < 1024 ? n : 0);
    while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/'))
        folder.pop_back();
    return folder;
}();

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

} // namespace

std::u16string HostPathW(const std::string& hostPath) {
    const std::u16string path = FromUtf8(hostPath);
    if (path.empty() || g_startFolder.size() < 2 || g_startFolder[1] != u':')
        return path;
    if (path.size() >= 2 && path[1] == u':')
        return path; // its own drive
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
        return path; // a share
    if (IsSeparator(path[0]))
        return g_startFolder.substr(0, 2) + path;
    return g_startFolder + u"\\" + path;
}

} // namespace ce::detail
