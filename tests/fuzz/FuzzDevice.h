// A temporary device for a harness: made on the first input, removed again
// when the run ends.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <stdlib.h>

#include "platform/ce/device.h"
#include "platform/ce/files.h"

namespace ulcfuzz {

// Ends the run with the harness's message.
inline void Check(bool ok, const char* harness, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", harness, what);
        std::abort();
    }
}

struct Device {
    std::string root;
    const char16_t* file = nullptr;
    std::vector<const char16_t*> folders;
};

inline Device& TheDevice() {
    static Device device;
    return device;
}

inline void RemoveDevice() {
    Device& d = TheDevice();
    DeleteFileW(d.file);
    for (auto it = d.folders.rbegin(); it != d.folders.rend(); ++it)
        RemoveDirectoryW(*it);
    std::remove(d.root.c_str());
}

// A new device root under TMPDIR with `folders` made in order, once; the
// harness writes its input to `file` there.
inline void SetUpDevice(const char* harness, const char16_t* file,
                        std::initializer_list<const char16_t*> folders) {
    Device& d = TheDevice();
    if (!d.root.empty())
        return;
    const char* base = std::getenv("TMPDIR");
    d.root = std::string(base && *base ? base : "/tmp") + "/ulcfuzz.XXXXXX";
    Check(mkdtemp(d.root.data()) != nullptr, harness, "no temporary folder");
    Check(ce::SetDeviceRoot(d.root), harness, "no device root");
    d.file = file;
    d.folders.assign(folders.begin(), folders.end());
    for (const char16_t* folder : d.folders)
        CreateDirectoryW(folder, nullptr);
    std::atexit(RemoveDevice);
}

// Replaces the device file with the input's bytes.
inline void WriteInput(const char* harness, const uint8_t* data, size_t size) {
    HANDLE file =
        CreateFileW(TheDevice().file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    Check(file != INVALID_HANDLE_VALUE, harness, "cannot write the input");
    DWORD written = 0;
    WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
}

} // namespace ulcfuzz
