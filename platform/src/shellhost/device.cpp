// Host-side set-up of a device folder.
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/ce/device.h"

namespace ce {

// Makes a folder with its missing parents by cutting the path at each slash: for /a/b it makes /a,
// then /a/b.
bool CreateHostFolder(const std::string& hostFolder) {
    if (hostFolder.empty())
        return false;
    std::string path;
    size_t at = 0;
    while (at != std::string::npos) {
        size_t next = hostFolder.find('/', at + 1);
        path = hostFolder.substr(0, next);
        if (!path.empty() && mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        at = next;
    }
    struct stat st;
    // EEXIST is also the answer for a plain file of that name, so only this check proves a folder.
    return stat(hostFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HostFileExists(const std::string& hostPath) {
    struct stat st;
    return !hostPath.empty() && stat(hostPath.c_str(), &st) == 0;
}

} // namespace ce
