// The Windows build's host side for host code (the simulator, tests, the
// PIM store's file): UTF-16 <-> UTF-8 by the platform's own conversion, and
// host paths taken as UTF-8 (as SQLite takes them) through the platform's
// wide file calls, not the C runtime's narrow ones, which read a path in the
// ANSI code page.
#include <string>

#include "platform/ce/codepage.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/src/win32/hostpathform.h"

namespace ce {

std::string ToUtf8(const std::u16string& text) {
    if (text.empty())
        return {};
    const int n = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), n, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), n, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::u16string FromUtf8(const std::string& text) {
    if (text.empty())
        return {};
    const int n = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), n, nullptr, 0);
    std::u16string out(static_cast<size_t>(units > 0 ? units : 0), u'\0');
    if (units > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), n, out.data(), units);
    return out;
}

bool HostFileExists(const std::string& hostPath) {
    return !hostPath.empty() &&
           GetFileAttributesW(detail::HostPathW(hostPath).c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace ce
