// The simulated device that ulcsim works on: a host folder holding the
// device's file system (in files/) and its registry (registry.reg), created
// with the standard folders and an empty registry on first use.
#pragma once

#include <string>
#include <vector>

#include "platform/ce/device.h"

namespace sim {

// The default device folder: $ULCSIM_DEVICE, else
// $XDG_DATA_HOME/ulcsim/device, else ~/.local/share/ulcsim/device.
std::string DefaultDeviceFolder();

struct DeviceOptions {
    std::string folder;       // the device folder
    std::string registryFile; // a .reg file to run with instead of the device's own
    bool debug = false;       // show the library's debug output
};

// Opens (creating on first use) the device and makes it the platform's
// device: its file system, its registry (the device's registry.reg, or the
// file given for this run), message boxes and debug output on the terminal.
// False with *error set when the folder or the registry cannot be used.
bool OpenDevice(const DeviceOptions& options, std::string* error);
// Saves the device's registry back to its registry.reg (not a file given for
// the run). False with *error set when it cannot be written.
bool CloseDevice(std::string* error);
// How many message boxes the device has shown in this run.
int MessageBoxesShown();
// The device folder of this run (holding files/ and registry.reg).
std::string DeviceFolder();
// Whether this run cannot write the device (its folders or store are not
// writable for the user): the store is open for reading only and the
// registry is not saved.
bool DeviceReadOnly();
// Whether `command` with its words changes the device, so it is refused on a
// read-only device. Reading commands are not; their incidental registry
// changes (keys a setting read creates) are kept for the run only.
bool CommandChangesDevice(const std::string& command, const std::vector<std::string>& words);
// Before a command runs on the open device: refuses one that would change a
// read-only device, and makes one that writes files for the user wait for
// any other such command on the device (until CloseDevice). False with
// *error set when the command must not run.
bool BeginCommand(const std::string& command, const std::vector<std::string>& words,
                  std::string* error);
// Takes the device's lock named `name` (a file NAME.lock in the device
// folder), which every process changing the same thing on this device takes
// in turn. Waits until granted; false when it cannot be taken.
bool LockDevice(ce::HostLock& lock, const std::string& name);
// The device's own registry file.
std::string DeviceRegistryFile();

// Writes the English language file \Windows\Tavistra.dll.0409.mui, as a new
// device gets it. Later it is the device's own: a person may edit it, or
// remove it to see the library without its texts. False when it cannot be
// written (nothing is left half-written).
bool InstallLanguageFile();
bool HasLanguageFile();

// A device file's text for the terminal: Windows-1252 shown as UTF-8, CR LF
// as line ends. False when the file cannot be read.
bool ReadDeviceText(const std::u16string& devicePath, std::string* text);

} // namespace sim
