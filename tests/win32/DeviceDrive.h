// The device's root as a drive of its own in the Windows build: a device
// path ("\Temp\vCard.vcf") is rooted at the current drive, so a test's device
// folder is a drive of the prefix (scripts/win32.sh maps D: to Y: to folders
// of the build), held by one process at a time, and the current drive.
#pragma once

#include <string>

namespace ulctest {

// The device drive of this program: when it was started on the root of a
// drive other than C: and Z: (tests/win32/on-demo-device.sh starts it on a
// device's files) that drive, left as it is; otherwise a drive claimed for
// this process (once; kept until it ends), made the current drive and
// emptied. False when every drive is held by another process.
bool ClaimDeviceDrive();
// Whether the program was started on its device's drive (so that its
// registry, too, is the one the step prepared).
bool StartedOnDevice();
// Removes everything on a claimed drive (never on a drive the program was
// started on); the drive stays claimed.
void EmptyDeviceDrive();

} // namespace ulctest
