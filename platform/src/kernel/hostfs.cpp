// The device root on the host and the mapping of device paths under it.
//
// A path is resolved lexically first (separators, ".", "..", refused names)
// so that a bad path fails before the host is asked anything; then each name
// is matched against the host folder without regard to case, as the device's
// file system would.
#include "platform/src/hostfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string_view>
#include <unordered_map>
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

// A folder's identity and change times: a change of any of them means the
// folder's names may have changed since it was listed.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
};

Stamp StampOf(const struct stat& st) {
    return Stamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

bool operator==(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool operator==(const Stamp& a, const Stamp& b) {
    return a.device == b.device && a.inode == b.inode && a.modified == b.modified &&
           a.changed == b.changed;
}

// The names of one host folder, folded to one case. Each folded name keeps
// the smallest host name of its spelling and how many host names fold to it.
struct Spelling {
    std::string smallest;
    unsigned count = 0;
};
// A descriptor of the indexed folder itself (O_PATH), closed with its index:
// the stamp after the platform's own change is read through it, which costs
// less than a look-up of the folder's path. It names the folder that was
// listed; if the path has since been given another folder, that shows in the
// path's stamp at the next look-up, as before.
class FolderHandle {
  public:
    FolderHandle() = default;
    FolderHandle(FolderHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FolderHandle& operator=(FolderHandle&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    ~FolderHandle() { Close(); }

    // Opens `folder` when it is still the one whose identity `stamp` holds.
    void Open(const std::string& folder, const Stamp& stamp);
    // The folder's stamp now; false when there is no descriptor.
    bool Now(Stamp& stamp) const;

  private:
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

struct FolderIndex {
    Stamp stamp;
    std::unordered_map<std::u16string, Spelling> names;
    FolderHandle handle;
};

void FolderHandle::Open(const std::string& folder, const Stamp& stamp) {
    Close();
    int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_dev == stamp.device && st.st_ino == stamp.inode) {
        fd_ = fd;
        return;
    }
    if (fd >= 0)
        close(fd);
}

bool FolderHandle::Now(Stamp& stamp) const {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0)
        return false;
    stamp = StampOf(st);
    return true;
}

// Indexes of the folders looked up most recently, by host path. The platform's
// own creates, deletes and renames keep them; any other change is seen in the
// folder's stamp and the folder is listed again. Bounded: past the limit all
// are dropped and rebuilt on demand.
constexpr size_t kIndexedFolders = 64;
std::mutex g_indexLock;
std::unordered_map<std::string, FolderIndex> g_indexes;

std::u16string Folded(std::u16string&& name) {
    for (char16_t& c : name)
        c = ce_towlower(c);
    return std::move(name);
}

std::u16string Folded(std::u16string_view name) {
    return Folded(std::u16string(name));
}

// Lists `folder` into its index. 0, or the errno of a folder that could not
// be read to the end: its entries are then unknown, not absent.
int ListFolder(const std::string& folder, FolderIndex& index) {
    if (detail::ShouldFail(detail::Fault::FileList))
        return EIO;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
    index.names.clear();
    errno = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2])))
            continue;
        std::string entry = e->d_name;
        Spelling& s = index.names[Folded(FromUtf8(entry))];
        if (s.count++ == 0 || entry < s.smallest)
            s.smallest = std::move(entry);
        errno = 0;
    }
    const int error = errno;
    closedir(dir);
    return error;
}

// The spelling of `name` in `folder` (whose stat is `st`), folded, from the
// folder's index; listed again when the folder changed. Count 0 when none;
// *error is the errno of a folder that could not be listed.
Spelling FindInIndex(const std::string& folder, const struct stat& st, std::u16string_view name,
                     int* error) {
    *error = 0;
    std::lock_guard<std::mutex> lock(g_indexLock);
    auto it = g_indexes.find(folder);
    if (it == g_indexes.end() || !(it->second.stamp == StampOf(st))) {
        if (it == g_indexes.end()) {
            if (g_indexes.size() >= kIndexedFolders)
                g_indexes.clear();
            it = g_indexes.emplace(folder, FolderIndex{}).first;
        }
        // Stamped before listing: a change made while listing shows next time.
        it->second.stamp = StampOf(st);
        if ((*error = ListFolder(folder, it->second)) != 0) {
            g_indexes.erase(it);
            return {};
        }
        it->second.handle.Open(folder, it->second.stamp);
    }
    auto found = it->second.names.find(Folded(name));
    return found == it->second.names.end() ? Spelling{} : found->second;
}

// The entry of `folder` (whose stat is `st`) whose name equals `name` without
// regard to case, or "" when there is none. Of several, the caller's own
// spelling wins, then the smallest host name, so the answer does not depend
// on the folder's order. *error as FindInIndex sets it.
std::string FindWithoutCase(const std::string& folder, const struct stat& st,
                            std::u16string_view name, const std::string& given, int* error) {
    Spelling found = FindInIndex(folder, st, name, error);
    if (found.count > 1 && found.smallest != given) {
        struct stat own;
        if (lstat(((folder == "/" ? "" : folder) + "/" + given).c_str(), &own) == 0)
            return given;
    }
    return found.smallest;
}

// What the folder's index, current or not, says of a name (`folded`): -1 no
// index, 1 its smallest spelling is the caller's (the name is most likely
// there as given, and one stat of it answers), 0 otherwise.
int IndexHint(const std::string& folder, const std::u16string& folded, const std::string& given) {
    std::lock_guard<std::mutex> lock(g_indexLock);
    auto it = g_indexes.find(folder);
    if (it == g_indexes.end())
        return -1;
    auto entry = it->second.names.find(folded);
    return entry != it->second.names.end() && entry->second.smallest == given ? 1 : 0;
}

// Whether `folder` (whose stat is `st`) has an index that is current; if so,
// *spelled is what FindWithoutCase would answer for the name (`folded`).
// Builds nothing.
bool LookUpIfIndexed(const std::string& folder, const struct stat& st, const std::u16string& folded,
                     const std::string& given, std::string* spelled) {
    Spelling found;
    {
        std::lock_guard<std::mutex> lock(g_indexLock);
        auto it = g_indexes.find(folder);
        if (it == g_indexes.end() || !(it->second.stamp == StampOf(st)))
            return false;
        auto entry = it->second.names.find(folded);
        if (entry != it->second.names.end())
            found = entry->second;
    }
    *spelled = found.smallest;
    if (found.count > 1 && found.smallest != given) {
        struct stat own;
        if (lstat(((folder == "/" ? "" : folder) + "/" + given).c_str(), &own) == 0)
            *spelled = given;
    }
    return true;
}

void DropIndexesUnder(const std::string& folder) {
    for (auto it = g_indexes.begin(); it != g_indexes.end();) {
        const std::string& path = it->first;
        bool under = path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                     (path.size() == folder.size() || path[folder.size()] == '/');
        it = under ? g_indexes.erase(it) : std::next(it);
    }
}

} // namespace

namespace {

void AppendUtf8Text(std::string& out, std::u16string_view text) {
    bool replaced = false;
    for (size_t i = 0; i < text.size();) {
        char bytes[4];
        out.append(bytes,
                   detail::EncodeUtf8Character(text.data(), text.size(), &i, bytes, &replaced));
    }
}

} // namespace

std::string ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    AppendUtf8Text(out, text);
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
    {
        std::lock_guard<std::mutex> lock(g_rootLock);
        g_root = root;
    }
    detail::DropKeptReader();
    std::lock_guard<std::mutex> lock(g_indexLock);
    g_indexes.clear();
    return true;
}

std::string DeviceRoot() {
    std::lock_guard<std::mutex> lock(g_rootLock);
    return g_root;
}

namespace {

// The root's host path appended to `out`; false when no root is set.
bool AppendDeviceRoot(std::string& out) {
    std::lock_guard<std::mutex> lock(g_rootLock);
    out += g_root;
    return !g_root.empty();
}

} // namespace

std::string HostPathOf(LPCWSTR devicePath) {
    detail::MappedPath mapped;
    if (detail::MapPath(devicePath, mapped) != ERROR_SUCCESS)
        return {};
    return mapped.host;
}

} // namespace ce

namespace ce::detail {

namespace {

// A device path resolved lexically: the names below the root with "." and
// ".." applied, and the host path they spell as the caller gave them.
struct LexicalPath {
    std::vector<std::u16string_view> names; // views of the device path
    std::string exact;                      // the root, then "/" and each name in UTF-8
    size_t leafAt = 0;                      // where the last name starts in `exact`
    size_t rootLength = 0;                  // 0 for the root "/"
};

DWORD Lex(LPCWSTR devicePath, LexicalPath& out) {
    if (!devicePath || !*devicePath)
        return ERROR_PATH_NOT_FOUND;
    out.names.reserve(8);
    for (const WCHAR* p = devicePath; *p;) {
        while (IsSeparator(*p))
            ++p;
        const WCHAR* start = p;
        while (*p && !IsSeparator(*p)) {
            if (IsRefusedInName(*p))
                return ERROR_INVALID_NAME;
            ++p;
        }
        std::u16string_view name(start, static_cast<size_t>(p - start));
        if (name.empty() || name == u".")
            continue;
        if (name == u"..") {
            if (out.names.empty())
                return ERROR_PATH_NOT_FOUND; // would climb above the root
            out.names.pop_back();
            continue;
        }
        out.names.push_back(name);
    }
    out.exact.reserve(96);
    if (!AppendDeviceRoot(out.exact))
        return ERROR_PATH_NOT_FOUND;
    if (out.exact == "/")
        out.exact.clear(); // the names below add their own separators
    out.rootLength = out.exact.size();
    for (std::u16string_view name : out.names) {
        out.exact += '/';
        out.leafAt = out.exact.size();
        AppendUtf8Text(out.exact, name);
    }
    return ERROR_SUCCESS;
}

} // namespace

DWORD HostPathAsGiven(LPCWSTR devicePath, std::string& host) {
    LexicalPath lexical;
    if (DWORD error = Lex(devicePath, lexical); error != ERROR_SUCCESS)
        return error;
    host = std::move(lexical.exact);
    if (host.empty())
        host.push_back('/');
    return ERROR_SUCCESS;
}

DWORD MapPath(LPCWSTR devicePath, MappedPath& out) {
    out = MappedPath{};
    LexicalPath lexical;
    if (DWORD error = Lex(devicePath, lexical); error != ERROR_SUCCESS)
        return error;
    const std::vector<std::u16string_view>& names = lexical.names;
    if (names.empty()) {
        out.isRoot = true;
        out.host = lexical.exact.empty() ? "/" : lexical.exact;
        out.entry = Inspect(out.host, &out.readOnly, &out.error);
        return ERROR_SUCCESS;
    }

    std::string& exact = lexical.exact;
    std::string exactParent = exact.substr(0, lexical.leafAt - 1);
    if (exactParent.empty())
        exactParent.push_back('/');
    const std::string leaf = exact.substr(lexical.leafAt);
    out.leafAsGiven = leaf;

    // The folder as given is there and its names are known: the index says
    // whether the last name is there, so a new file costs one look at the
    // host (a look for a name that is missing is the dearest kind). A name
    // the index holds as given is looked at directly, below.
    struct stat parentSt;
    int parentState = -1; // unknown; 1 a folder, 0 not
    const std::u16string folded = Folded(names.back());
    if (IndexHint(exactParent, folded, leaf) == 0) {
        parentState = stat(exactParent.c_str(), &parentSt) == 0 && S_ISDIR(parentSt.st_mode);
        std::string spelled;
        if (parentState == 1 && LookUpIfIndexed(exactParent, parentSt, folded, leaf, &spelled)) {
            if (spelled.empty()) {
                out.parent = std::move(exactParent);
                out.host = std::move(exact);
                out.entry = Entry::Missing;
                out.error = ERROR_FILE_NOT_FOUND;
                return ERROR_SUCCESS;
            }
            out.parent = exactParent;
            out.host = (exactParent == "/" ? "" : exactParent) + "/" + spelled;
            out.entry = Inspect(out.host, &out.readOnly, &out.error);
            return ERROR_SUCCESS;
        }
    }
    // The path as given is there: one look at the host. (Its own spelling wins
    // over any case twin, so the index need not be current for this.)
    struct stat st;
    if (stat(exact.c_str(), &st) == 0) {
        out.host = exact;
        out.parent = exactParent;
        out.entry = S_ISDIR(st.st_mode) ? Entry::Folder : Entry::File;
        // The device's read-only attribute lives in the owner's write permission.
        out.readOnly = out.entry == Entry::File && (st.st_mode & S_IWUSR) == 0;
        return ERROR_SUCCESS;
    }
    // The folder as given is there: only the last name is looked up, in the
    // folder's index (made or brought up to date here).
    const bool missing = errno == ENOENT;
    if (missing && parentState < 0)
        parentState = stat(exactParent.c_str(), &parentSt) == 0 && S_ISDIR(parentSt.st_mode);
    if (missing && parentState == 1) {
        out.parent = exactParent;
        int listError;
        std::string other = FindWithoutCase(exactParent, parentSt, names.back(), leaf, &listError);
        if (listError != 0)
            return detail::ErrorFromErrno(listError, exact); // a twin may be hidden there
        if (other.empty() || other == leaf) {
            // Missing, or a dangling link of that very name.
            out.host = exact;
            out.entry = Entry::Missing;
            out.error = ERROR_FILE_NOT_FOUND;
            return ERROR_SUCCESS;
        }
        out.host = (exactParent == "/" ? "" : exactParent) + "/" + other;
        out.entry = Inspect(out.host, &out.readOnly, &out.error);
        return ERROR_SUCCESS;
    }

    // Otherwise each name takes the spelling of an existing entry; past the
    // first missing one the rest keep the caller's spelling.
    std::string host = exact.substr(0, lexical.rootLength);
    bool folderExists = true;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string parent = host.empty() ? "/" : host;
        std::string given;
        AppendUtf8Text(given, names[i]);
        std::string spelled = given;
        if (folderExists) {
            if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                int listError;
                std::string other = FindWithoutCase(parent, st, names[i], given, &listError);
                if (listError != 0)
                    return detail::ErrorFromErrno(listError, host + "/" + given);
                if (!other.empty())
                    spelled = other;
                else
                    folderExists = false;
            } else {
                folderExists = false;
            }
        }
        if (i + 1 == names.size())
            out.parent = parent;
        host += "/" + spelled;
    }
    out.host = std::move(host);
    out.entry = Inspect(out.host, &out.readOnly, &out.error);
    return ERROR_SUCCESS;
}

namespace {

// The folder's stamp now, or false when it cannot be read.
bool CurrentStamp(const std::string& folder, Stamp& stamp) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
        return false;
    stamp = StampOf(st);
    return true;
}

} // namespace

void CheckFolderIndex(const std::string& folder) {
    Stamp now;
    bool known = CurrentStamp(folder, now);
    std::lock_guard<std::mutex> lock(g_indexLock);
    auto it = g_indexes.find(folder);
    if (it != g_indexes.end() && (!known || !(it->second.stamp == now)))
        g_indexes.erase(it);
}

void NoteEntryAdded(const std::string& folder, const std::string& hostName) {
    std::lock_guard<std::mutex> lock(g_indexLock);
    auto it = g_indexes.find(folder);
    if (it == g_indexes.end())
        return;
    Stamp now;
    if (!it->second.handle.Now(now) && !CurrentStamp(folder, now)) {
        g_indexes.erase(it);
        return;
    }
    Spelling& s = it->second.names[Folded(FromUtf8(hostName))];
    if (s.count++ == 0 || hostName < s.smallest)
        s.smallest = hostName;
    it->second.stamp = now;
}

void NoteEntryRemoved(const std::string& folder, const std::string& hostName) {
    Stamp now;
    bool known = CurrentStamp(folder, now);
    std::lock_guard<std::mutex> lock(g_indexLock);
    DropIndexesUnder((folder == "/" ? "" : folder) + "/" + hostName);
    auto it = g_indexes.find(folder);
    if (it == g_indexes.end())
        return;
    auto found = it->second.names.find(Folded(FromUtf8(hostName)));
    // With case twins on the host the survivor is not known without a listing.
    if (!known || (found != it->second.names.end() && found->second.count > 1)) {
        g_indexes.erase(it);
        return;
    }
    if (found != it->second.names.end())
        it->second.names.erase(found);
    it->second.stamp = now;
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
