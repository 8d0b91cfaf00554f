// The device's root as a drive of its own in the Windows build: a device
// path ("\Temp\vCard.vcf") is rooted at the current drive, so a test's device
// folder is a drive of the prefix (scripts/win32.sh maps D: to Y: to folders
// of the build), held by one process at a time, and the current drive.
#pragma once

#include <string>

namespace ulctest {

// Claims a drive for this process (once; kept until it ends), makes it the
// current drive and empties it. Returns its root as the platform names it
// ("M:"), or "" when every drive is held by another process.
std::string ClaimDeviceDrive();
// Removes everything on the claimed drive; the drive stays claimed.
void EmptyDeviceDrive();

} // namespace ulctest
