// The registry file's host side on a POSIX host: reading the whole file and
// replacing it whole. The registry's calls work on the tree itself here, so
// nothing is handed to or taken from them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/src/internal.h"
#include "platform/src/registry/tree.h"

namespace ce::detail::reg {

bool ReadWholeFile(const std::string& hostPath, std::string* text, std::string* why) {
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && !S_ISREG(st.st_mode))
        error = EISDIR;
    char chunk[4096];
    while (fd >= 0 && !error) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        text->append(chunk, static_cast<size_t>(n));
    }
    if (fd >= 0)
        close(fd);
    if (error)
        *why = std::strerror(error);
    return !error;
}

bool WriteWholeFile(const std::string& hostPath, const std::string& text) {
    if (hostPath.empty())
        return false;
    std::string temp = hostPath + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    const int unfinished = ce::detail::NoteUnfinished(temp);
    bool ok = fchmod(fd, 0644) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), hostPath.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    ce::detail::NoteFinished(unfinished);
    return ok;
}

void TreeReplaced() {}

void SyncTree() {}

} // namespace ce::detail::reg
