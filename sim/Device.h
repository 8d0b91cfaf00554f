// The simulated device that ulcsim works on: a host folder holding the
// device's file system, created with its standard folders on first use.
#pragma once

#include <string>

namespace sim {

// The default device folder: $ULCSIM_DEVICE, else
// $XDG_DATA_HOME/ulcsim/device, else ~/.local/share/ulcsim/device.
std::string DefaultDeviceFolder();

// Opens (creating on first use) the device in `hostFolder` and makes it the
// platform's device. Shows message boxes and, with `debug`, debug output on
// the terminal. False with *error set when the folder cannot be prepared.
bool OpenDevice(const std::string& hostFolder, bool debug, std::string* error);

// A device file's text for the terminal: Windows-1252 shown as UTF-8, CR LF
// as line ends. False when the file cannot be read.
bool ReadDeviceText(const std::u16string& devicePath, std::string* text);

}  // namespace sim
