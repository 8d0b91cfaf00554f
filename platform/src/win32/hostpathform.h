// Host paths in the Windows build: UTF-8, as the host code gives them, in
// the platform's wide form. The simulator makes the device's folder the
// current drive (so a device path is a file of the device), so a host path
// is read against the folder the process started in: a relative one below
// it, one rooted without a drive ("/tmp/x", as Wine takes a Linux path) on
// its drive.
#pragma once

#include <string>

namespace ce::detail {

std::u16string HostPathW(const std::string& hostPath);

} // namespace ce::detail
