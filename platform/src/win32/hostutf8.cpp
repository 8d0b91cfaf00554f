// The Windows build's UTF-16 <-> UTF-8 for host-side code (the simulator,
// tests, host paths): the platform's own conversion, as host code there
// would call it.
#include <string>

#include "platform/ce/codepage.h"
#include "platform/ce/device.h"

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

} // namespace ce
