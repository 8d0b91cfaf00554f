// The device root on the host and the mapping of device paths under it.
//
// A path is resolved lexically first (separators, ".", "..", refused names)
// so that a bad path fails before the host is asked anything; then each name
// is matched against the host folder without regard to case, as the device's
// file system would.
#include "platform/src/hostfs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/wstring.h"
#include "platform/src/internal.h"

// A 32-bit build reads folders and files with 64-bit offsets and inode
// numbers (CMakeLists.txt sets _FILE_OFFSET_BITS=64): with 32-bit ones a
// listing fails (EOVERFLOW) on file systems whose values pass 32 bits.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8, "build with _FILE_OFFSET_BITS=64");

namespace ce {
namespace {

std::mutex g_rootLock;
std::string g_root;

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsSeparator(WCHAR c) {
    return c == u'\\' || c == u'/';
}

// Characters the device refuses in a name.
bool IsRefusedInName(WCHAR c) {
    switch (c) {
    case u'<':
    case u'>':
    case u':':
    case u'"':
    case u'|':
    case u'?':
    case u'*':
        return true;
    default:
        return c < 0x20;
    }
}

// The entry of `folder` whose name equals `name` without regard to case, or ""
// when there is none. Of several, the smallest host name wins so the answer
// does not depend on the folder's order. A folder that cannot be read to the
// end sets *error to the errno: its entries are unknown, not absent.
std::string FindWithoutCase(const std::string& folder, const std::u16string& name,
                            size_t utf8Length, int* error) {
    *error = 0;
    if (detail::ShouldFail(detail::Fault::FileList)) {
        *error = EIO;
        return {};
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        if (errno != ENOENT && errno != ENOTDIR)
            *error = errno;
        return {};
    }
    std::string found;
    errno = 0;
    while (dirent* e = readdir(dir)) {
        std::string entry = e->d_name;
        // Case pairs of ASCII and Latin-1 have UTF-8 forms of equal length, so
        // names of another length are passed over without decoding them.
        if (entry.size() != utf8Length || entry == "." || entry == "..")
            continue;
        if (ce_wcsicmp(FromUtf8(entry).c_str(), name.c_str()) != 0)
            continue;
        if (found.empty() || entry < found)
            found = entry;
        errno = 0;
    }
    *error = errno;
    closedir(dir);
    return *error ? std::string() : found;
}

} // namespace

std::string ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string FromUtf8(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char b = s[i];
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        size_t need;
        char32_t cp;
        unsigned char lo = 0x80, hi = 0xBF; // range of the first continuation byte
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0; // no overlong forms
            if (b == 0xED)
                hi = 0x9F; // no encoded surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;
            if (b == 0xF4)
                hi = 0x8F; // nothing above U+10FFFF
        } else {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        size_t used = 1;
        bool ok = true;
        for (; used <= need; ++used) {
            if (i + used >= n) {
                ok = false;
                break;
            }
            unsigned char c = s[i + used];
            unsigned char min = used == 1 ? lo : 0x80, max = used == 1 ? hi : 0xBF;
            if (c < min || c > max) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            // The longest valid beginning becomes one replacement character.
            out += u'\xFFFD';
            i += used;
            continue;
        }
        i += need + 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

bool SetDeviceRoot(const std::string& hostFolder) {
    if (hostFolder.empty())
        return false;
    char* resolved = realpath(hostFolder.c_str(), nullptr);
    if (!resolved)
        return false;
    std::string root = resolved;
    std::free(resolved);
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    std::lock_guard<std::mutex> lock(g_rootLock);
    g_root = root;
    return true;
}

std::string DeviceRoot() {
    std::lock_guard<std::mutex> lock(g_rootLock);
    return g_root;
}

std::string HostPathOf(LPCWSTR devicePath) {
    detail::MappedPath mapped;
    if (detail::MapPath(devicePath, mapped) != ERROR_SUCCESS)
        return {};
    return mapped.host;
}

} // namespace ce

namespace ce::detail {

DWORD MapPath(LPCWSTR devicePath, MappedPath& out) {
    out = MappedPath{};
    if (!devicePath || !*devicePath)
        return ERROR_PATH_NOT_FOUND;

    // Lexical pass: the names below the root, with "." and ".." applied.
    std::vector<std::u16string> names;
    for (const WCHAR* p = devicePath; *p;) {
        while (IsSeparator(*p))
            ++p;
        const WCHAR* start = p;
        while (*p && !IsSeparator(*p)) {
            if (IsRefusedInName(*p))
                return ERROR_INVALID_NAME;
            ++p;
        }
        std::u16string name(start, p);
        if (name.empty() || name == u".")
            continue;
        if (name == u"..") {
            if (names.empty())
                return ERROR_PATH_NOT_FOUND; // would climb above the root
            names.pop_back();
            continue;
        }
        names.push_back(std::move(name));
    }

    std::string host = DeviceRoot();
    if (host.empty())
        return ERROR_PATH_NOT_FOUND;
    if (host == "/")
        host.clear(); // the names below add their own separators

    // Host pass: each name takes the spelling of an existing entry; past the
    // first missing one the rest keep the caller's spelling.
    bool folderExists = true;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string given = ToUtf8(names[i]);
        std::string parent = host.empty() ? "/" : host;
        std::string spelled = given;
        if (folderExists) {
            struct stat st;
            std::string exact = host + "/" + given;
            if (lstat(exact.c_str(), &st) != 0) {
                if (errno == ENOENT) {
                    int listError;
                    std::string other = FindWithoutCase(parent, names[i], given.size(), &listError);
                    if (listError != 0)
                        return ErrorFromErrno(listError, exact); // a twin may be hidden there
                    if (!other.empty())
                        spelled = other;
                    else
                        folderExists = false;
                } else {
                    folderExists = false;
                }
            }
        }
        if (i + 1 == names.size()) {
            out.parent = parent;
            out.leafAsGiven = given;
        }
        host += "/" + spelled;
    }
    if (names.empty()) {
        out.isRoot = true;
        if (host.empty())
            host.push_back('/');
    }
    out.host = std::move(host);
    return ERROR_SUCCESS;
}

namespace {

// Whether the folder that would hold hostPath is there.
bool ParentIsFolder(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos)
        return false;
    std::string parent = slash == 0 ? "/" : hostPath.substr(0, slash);
    struct stat st;
    return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

DWORD ErrorFromErrno(int error, const std::string& hostPath) {
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ParentIsFolder(hostPath) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case EXDEV:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return kErrorDiskFull;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
        return kErrorTooManyOpenFiles;
    case ENAMETOOLONG:
        return kErrorFilenameTooLong;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_GEN_FAILURE;
    }
}

Entry Inspect(const std::string& hostPath, bool* readOnly, DWORD* error) {
    struct stat st;
    if (readOnly)
        *readOnly = false;
    if (stat(hostPath.c_str(), &st) != 0) {
        if (error)
            *error = ErrorFromErrno(errno, hostPath);
        return Entry::Missing;
    }
    if (S_ISDIR(st.st_mode))
        return Entry::Folder;
    // The device's read-only attribute lives in the owner's write permission.
    if (readOnly)
        *readOnly = (st.st_mode & S_IWUSR) == 0;
    return Entry::File;
}

} // namespace ce::detail
