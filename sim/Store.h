// The device's PIM store as the simulator's host applications use it.
#pragma once

#include <string>

namespace sim {

// The store file on the device.
constexpr const char16_t* kStoreFile = u"\\pim.vol";

// Opens the device's store (a new device gets the demo store). False with
// *error when the file is not a PIM store or cannot be made.
bool OpenDeviceStore(std::string* error);
// Whether the store is open for the commands; *error says why not.
bool StoreReady(std::string* error);
// What the store holds under an identifier: "contact", "appointment" or
// "task"; "" when it holds no such item (or cannot be read).
std::string StoredKindOf(long oid);

} // namespace sim
