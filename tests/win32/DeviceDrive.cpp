// Drives for device folders. Test programs run side by side in one prefix,
// whose drives every process shares: a process owns a drive while it holds
// that drive's lock file open without sharing, so two programs never use the
// same one. (The platform's DefineDosDeviceW would be per test, but Wine's
// file calls do not follow such a mapping.)
#include "tests/win32/DeviceDrive.h"

#include <filesystem>
#include <system_error>

#include "platform/ce/files.h"
#include "platform/ce/time.h"

// The platform's current folder and folder listing, which our headers do not
// declare (the C++ library's remove_all is refused under Wine: "Access
// denied" for a folder that RemoveDirectoryW removes).
struct FindData {
    DWORD attributes;
    FILETIME created, accessed, written;
    DWORD sizeHigh, sizeLow, reserved0, reserved1;
    WCHAR name[260];
    WCHAR shortName[14];
};
extern "C" {
__declspec(dllimport) BOOL __stdcall SetCurrentDirectoryW(LPCWSTR path);
__declspec(dllimport) HANDLE __stdcall FindFirstFileW(LPCWSTR pattern, FindData* data);
__declspec(dllimport) BOOL __stdcall FindNextFileW(HANDLE find, FindData* data);
__declspec(dllimport) BOOL __stdcall FindClose(HANDLE find);
}

namespace ulctest {
namespace {

namespace fs = std::filesystem;

struct Drive {
    HANDLE lock = INVALID_HANDLE_VALUE; // held until the process ends
    char letter = 0;
};

Drive& TheDrive() {
    static Drive drive;
    return drive;
}

// Removes everything inside `folder` ("D:"), depth first.
void EmptyFolder(const std::u16string& folder) {
    FindData found;
    HANDLE find = FindFirstFileW((folder + u"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::u16string name = found.name;
        if (name == u"." || name == u"..")
            continue;
        const std::u16string path = folder + u"\\" + name;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (found.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            EmptyFolder(path);
            RemoveDirectoryW(path.c_str());
        } else {
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// The first drive from D: that the prefix has and no other process holds.
bool Claim(Drive& d) {
    if (d.letter)
        return true;
    std::error_code error;
    const std::string temp = fs::temp_directory_path(error).string();
    if (error)
        return false;
    for (char letter = 'D'; letter <= 'Y'; ++letter) {
        const std::string root = std::string(1, letter) + ":\\";
        if (GetFileAttributesW(Wide(root).c_str()) == INVALID_FILE_ATTRIBUTES)
            continue; // the prefix has no such drive
        const std::u16string lock = Wide(temp + "\\ulcdrive-" + letter + ".lock");
        HANDLE h = CreateFileW(lock.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            d.lock = h;
            d.letter = letter;
            return true;
        }
    }
    return false;
}

// One stream written, read and closed on the drive: the C runtime and the
// platform make their tables of streams and handles at first use and keep
// them, which a test counting the heap's blocks would take for a leak.
void WarmUpStreams() {
    CE_FILE* out = ce_wfopen(u"\\warm-up.txt", u"w");
    if (!out)
        return;
    ce_fwprintf(out, u"%s\n", u"warm");
    ce_fclose(out);
    if (CE_FILE* in = ce_wfopen(u"\\warm-up.txt", u"r")) {
        WCHAR line[16];
        ce_fgetws(line, 16, in);
        ce_fclose(in);
    }
    DeleteFileW(u"\\warm-up.txt");
}

} // namespace

std::string ClaimDeviceDrive() {
    Drive& d = TheDrive();
    const bool first = !d.letter;
    if (!Claim(d))
        return {};
    const std::string root = std::string(1, d.letter) + ":";
    if (!SetCurrentDirectoryW(Wide(root + "\\").c_str()))
        return {};
    EmptyDeviceDrive();
    if (first)
        WarmUpStreams();
    return root;
}

void EmptyDeviceDrive() {
    const Drive& d = TheDrive();
    if (!d.letter)
        return;
    EmptyFolder(Wide(std::string(1, d.letter) + ":"));
}

} // namespace ulctest
