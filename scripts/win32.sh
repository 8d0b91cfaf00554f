#!/usr/bin/env bash
# The 32-bit Windows build: cross-built with mingw-w64 for i686 and run under
# Wine, in a prefix of its own in the build folder (build/win32/prefix).
# Wine's server is ended when the step ends, whatever its result.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh win32

jobs=${ULC_JOBS:-$(nproc)}
build=build/win32
mkdir -p "$build"
WINEPREFIX=$(cd "$build" && pwd)/prefix
export WINEPREFIX
export WINEDEBUG=-all
# Wine takes its zone from the host: UTC, as a new device has it.
export TZ=UTC
# No Mono, no Gecko: the prefix is made without asking to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

bash scripts/mingw-sqlite.sh "$build/sqlite"
echo "=== win32 build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686-toolchain.cmake -DULC_SQLITE_SOURCE="$PWD/$build/sqlite" >/dev/null
cmake --build "$build" -j"$jobs"
# The prefix once, before the tests start their programs side by side.
[ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1
wineserver -w
# Drives D: to Y: on folders of the build: a device path ("\Temp\x.vcf") is
# rooted at the current drive, so each test program takes a drive of its own
# as its device (tests/win32/DeviceDrive.cpp).
for letter in d e f g h i j k l m n o p q r s t u v w x y; do
  mkdir -p "$build/drives/$letter"
  ln -sfn "$(cd "$build/drives/$letter" && pwd)" "$WINEPREFIX/dosdevices/$letter:"
done
echo "=== win32 tests"
(cd "$build" && ctest --output-on-failure -j"$jobs")
