// A temporary device root for a whole benchmark run, with its \Temp folder,
// removed at exit. Its root is empty when it could not be made.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/ce/device.h"
#include "platform/ce/files.h"

namespace ulcbench {

struct Device {
    std::string root;
    explicit Device(const char* name) {
        std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
        if (mkdtemp(pattern.data()) && ce::SetDeviceRoot(pattern.c_str())) {
            root = pattern;
            CreateDirectoryW(u"\\Temp", nullptr);
        }
    }
    ~Device() {
        if (!root.empty())
            std::filesystem::remove_all(root);
    }
};

} // namespace ulcbench
