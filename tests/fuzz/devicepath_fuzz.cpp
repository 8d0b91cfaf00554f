// The device path mapping on any path: the host path it gives always lies
// inside the device root, and the file calls on it stay there.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ce/device.h"
#include "platform/ce/files.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

const std::string& Root() {
    static const std::string root = [] {
        char folder[] = "/tmp/devicepath_fuzz.XXXXXX";
        Check(mkdtemp(folder) && ce::SetDeviceRoot(folder));
        Check(CreateDirectoryW(u"\\Temp", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        return ce::DeviceRoot();
    }();
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = Root();
    // Separators, dots and names are what the mapping works on.
    static const char16_t kAlphabet[] = u"\\\\/..aTemp*?:\"<>| \u00E9";
    std::u16string path;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] >= 0xF0 && i + 1 < size) {
            path += static_cast<char16_t>(data[i] << 8 | data[i + 1]);
            ++i;
        } else {
            path += kAlphabet[data[i] % (sizeof kAlphabet / sizeof kAlphabet[0] - 1)];
        }
    }
    for (char16_t& c : path)
        if (c == 0)
            c = u'a';

    const std::string host = ce::HostPathOf(path.c_str());
    if (!host.empty()) {
        Check(host == root || host.rfind(root + "/", 0) == 0);
        Check(host.find("/../") == std::string::npos && host.find("/./") == std::string::npos);
        Check(host.size() < 3 || host.compare(host.size() - 3, 3, "/..") != 0);
    }
    // Asked about, never made: nothing outside the root is touched.
    GetFileAttributesW(path.c_str());
    // Opened for reading as spelled, without a look-up first.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        Check(CloseHandle(file) != FALSE);
    return 0;
}
