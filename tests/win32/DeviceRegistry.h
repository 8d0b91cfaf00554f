// A fresh device registry per test in the Windows build: the platform's
// registry is the prefix's, shared by every program and kept between runs,
// so a test's HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are keys of its own
// (the platform's RegOverridePredefKey, for this process only).
#pragma once

namespace ulctest {

// Makes empty keys of this process's own and sends the two roots to them.
// False when the platform refuses.
bool UseFreshRegistry();
// Sends the roots back to the prefix's and deletes the keys.
void DropFreshRegistry();

} // namespace ulctest
