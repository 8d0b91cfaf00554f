#include "sim/Device.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/ce/codepage.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/modules.h"
#include "platform/ce/pimstore.h"
#include "platform/ce/registry.h"
#include "platform/ce/ui.h"
#include "sim/Commands.h"
#include "sim/LanguageFile.h"
#include "sim/Store.h"

namespace sim {
namespace {

// The folders every device has.
const char16_t* const kStandardFolders[] = {
    u"\\Temp",
    u"\\Windows",
    u"\\My Documents",
    u"\\My Documents\\UAContents",
};

// The language file of the messaging client, in every device's \Windows.
const char16_t kLanguageFile[] = u"\\Windows\\Tavistra.dll.0409.mui";

} // namespace

bool InstallLanguageFile() {
    HANDLE file = CreateFileW(kLanguageFile, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const DWORD size = static_cast<DWORD>(std::char_traits<char>::length(kLanguageFileText));
    DWORD written = 0;
    bool ok = WriteFile(file, kLanguageFileText, size, &written, nullptr) && written == size;
    ok = CloseHandle(file) && ok;
    if (!ok)
        DeleteFileW(kLanguageFile);
    return ok;
}

bool HasLanguageFile() {
    return GetFileAttributesW(kLanguageFile) != INVALID_FILE_ATTRIBUTES;
}

namespace {

std::string g_deviceFolder;
int g_messageBoxes = 0;
std::string g_registryFile; // where the registry goes back at the end; "" for none
bool g_readOnly = false;

// Verbs of a command; none named: every verb.
struct CommandVerbs {
    const char* command;
    std::vector<std::string> verbs;
};
// The verbs that only read; every other verb of these commands changes the
// device. Commands not named here only read.
const CommandVerbs kChangingCommands[] = {
    {"demo", {}},
    {"vcard", {}},
    {"store", {"list", "show", "fields"}},
    {"contact", {"fields"}},
    {"calendar", {"fields", "record", "menu"}},
    {"task", {"fields", "record", "menu"}},
    {"contacts", {"menu"}},
    {"tasks", {"menu"}},
    {"sms", {"menu"}},
    {"blacklist", {"show"}},
    {"media", {"type"}},
    {"drm", {"check"}},
};
// The verbs that write files for the user (exports, attachments, pictures):
// one such command at a time per device, so two writers of one file never
// interleave their bytes.
const CommandVerbs kFileWritingCommands[] = {
    {"demo", {}},
    {"vcard", {}},
    {"contact", {"export", "photo"}},
    {"calendar", {"export", "invoke"}},
    {"task", {"export", "invoke"}},
    {"contacts", {"invoke"}},
    {"tasks", {"invoke"}},
    {"sms", {"insert"}},
    {"media", {"convert", "picture"}},
};

bool Names(const CommandVerbs& c, const std::string& command,
           const std::vector<std::string>& words) {
    if (command != c.command)
        return false;
    if (c.verbs.empty())
        return true;
    for (const std::string& verb : c.verbs)
        if (!words.empty() && words[0] == verb)
            return true;
    return false;
}

ce::HostLock g_filesLock; // held by a command that writes files, to its end

const char* ButtonsOf(unsigned type) {
    switch (type & 0xF) {
    case MB_OKCANCEL:
        return "[ OK ] [ Cancel ]";
    case MB_YESNO:
        return "[ Yes ] [ No ]";
    default:
        return "[ OK ]";
    }
}

} // namespace

std::string DefaultDeviceFolder() {
    if (const char* d = std::getenv("ULCSIM_DEVICE"); d && *d)
        return d;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return std::string(x) + "/ulcsim/device";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/ulcsim/device";
}

bool DeviceReadOnly() {
    return g_readOnly;
}

bool CommandChangesDevice(const std::string& command, const std::vector<std::string>& words) {
    for (const CommandVerbs& c : kChangingCommands)
        if (command == c.command)
            return c.verbs.empty() || (!words.empty() && !Names(c, command, words));
    return false;
}

bool BeginCommand(const std::string& command, const std::vector<std::string>& words,
                  std::string* error) {
    if (g_readOnly && CommandChangesDevice(command, words)) {
        *error = "the device " + g_deviceFolder + " is read-only: '" + command +
                 (words.empty() ? "" : " " + words[0]) + "' would change it";
        return false;
    }
    for (const CommandVerbs& c : kFileWritingCommands)
        if (Names(c, command, words) && !LockDevice(g_filesLock, "files")) {
            *error = "cannot lock the files of the device " + g_deviceFolder;
            return false;
        }
    return true;
}

bool LockDevice(ce::HostLock& lock, const std::string& name) {
    return lock.Lock(g_deviceFolder + "/" + name + ".lock");
}

bool OpenDevice(const DeviceOptions& options, std::string* error) {
    // An interrupted command leaves each file it was writing whole or absent.
    ce::RemoveUnfinishedFilesOnSignals();
    // The device's file system lives in files/, beside what is not a file on
    // the device (its registry).
    const std::string hostFolder = options.folder + "/files";
    const bool debug = options.debug;
    g_deviceFolder = options.folder;
    if (!ce::CreateHostFolder(hostFolder) || !ce::SetDeviceRoot(hostFolder)) {
        *error = "cannot use the device folder " + options.folder;
        return false;
    }
    const std::string storeFile = ce::HostPathOf(kStoreFile);
    g_readOnly = !ce::HostPathWritable(options.folder) || !ce::HostPathWritable(hostFolder) ||
                 (ce::HostFileExists(storeFile) && !ce::HostPathWritable(storeFile));
    // A new device is set up by one process at a time, so two first commands
    // do not both fill the demo store.
    ce::HostLock setUp;
    if (!g_readOnly && !LockDevice(setUp, "device")) {
        *error = "cannot lock the device folder " + options.folder;
        return false;
    }
    const bool fresh = GetFileAttributesW(u"\\Windows") == INVALID_FILE_ATTRIBUTES;
    for (const char16_t* folder : kStandardFolders) {
        if (!g_readOnly && GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES &&
            !CreateDirectoryW(folder, nullptr)) {
            *error = "cannot create " + ce::ToUtf8(folder) + " on the device in " + hostFolder;
            return false;
        }
    }
    if (fresh && !g_readOnly && !InstallLanguageFile()) {
        *error = "cannot write the language file \\Windows\\Tavistra.dll.0409.mui in " + hostFolder;
        return false;
    }
    // The device's ROM modules are those built or installed with the
    // platform library this program runs with.
    ce::SetRomFolder(ce::BundledRomFolder());

    // The registry: the device's own file (an empty registry, every setting
    // at its default, on first use), or the one given for this run.
    std::string registry =
        options.registryFile.empty() ? DeviceRegistryFile() : options.registryFile;
    int line = 0;
    std::string message;
    if (options.registryFile.empty() && !ce::HostFileExists(registry)) {
        ce::ClearRegistry();
    } else if (!ce::LoadRegistryFile(registry, &line, &message)) {
        *error = line > 0 ? registry + ":" + std::to_string(line) + ": " + message
                          : "cannot read the registry " + registry + ": " + message;
        return false;
    }
    g_registryFile = options.registryFile.empty() ? registry : std::string();

    // A store that cannot be used fails the store commands only; the library
    // finds it as the device would, refusing to log on.
    std::string storeError;
    OpenDeviceStore(&storeError);
    setUp.Unlock();

    ce::SetMessageBoxPresenter(
        [](const std::u16string& text, const std::u16string& caption, UINT type) {
            ++g_messageBoxes;
            std::cout << "[message box] " << ce::ToUtf8(caption) << ": " << ce::ToUtf8(text) << "  "
                      << ButtonsOf(type) << "\n";
            // The person at the host is not asked; the first button is taken.
            return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
        });
    // For runs under failing services; counted from here, after the set-up.
    if (!ce::ArmFaultsFromEnvironment(error))
        return false;
    if (debug)
        ce::SetDebugSink([](const std::u16string& line) {
            std::cerr << "[debug] " << ce::ToUtf8(line);
            if (line.empty() || line.back() != u'\n')
                std::cerr << "\n";
        });
    return true;
}

std::string DeviceFolder() {
    return g_deviceFolder;
}

int MessageBoxesShown() {
    return g_messageBoxes;
}

std::string DeviceRegistryFile() {
    return g_deviceFolder + "/registry.reg";
}

bool CloseDevice(std::string* error) {
    ce::ClosePimDatabase();
    g_filesLock.Unlock();
    // Nothing is saved on a device this run cannot write: the commands that
    // change it were refused.
    if (g_registryFile.empty() || g_readOnly)
        return true;
    // The user's own file: left alone when nothing changed, else edited in
    // place, keeping its comments and order.
    if (!ce::UpdateRegistryFile(g_registryFile)) {
        *error = "cannot save the registry to " + g_registryFile;
        return false;
    }
    return true;
}

bool ReadDeviceText(const std::u16string& devicePath, std::string* text) {
    std::string bytes;
    if (!ReadDeviceFile(devicePath, &bytes))
        return false;
    std::u16string wide;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        WCHAR c;
        MultiByteToWideChar(CP_ACP, 0, &bytes[i], 1, &c, 1);
        wide += c;
    }
    *text = ce::ToUtf8(wide);
    return true;
}

} // namespace sim
