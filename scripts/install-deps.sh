#!/usr/bin/env bash
# Installs what the build needs on Debian 12, as root or through sudo.
#   install-deps.sh demo   the compiler and CMake
#   install-deps.sh test   also GoogleTest's sources, the 32-bit toolchain, Google Benchmark,
#                          the vCard readers of the read-back tests (python3-vobject,
#                          libical's Versit parser, Evolution's EVCard, KDE's KContacts),
#                          libical and python3-icalendar (the calendar read-back test
#                          and benchmark), libyuv and swscale (the colour-conversion
#                          benchmark)
set -euo pipefail

native=$(dpkg --print-architecture)
# SQLite holds the PIM store; the 32-bit build links its i386 copy.
want=(cmake g++ make "libsqlite3-dev:$native")
if [ "${1:-demo}" = test ]; then
  want+=(googletest g++-multilib libbenchmark-dev python3 python3-vobject
         pkg-config libical-dev python3-gi gir1.2-ebookcontacts-1.2 libkf5contacts-dev
         qtbase5-dev)
  # The calendar read-back test and benchmark: libical (its library, and its
  # GObject binding for Python) and python-icalendar.
  want+=(gir1.2-ical-3.0 python3-icalendar)
  # The colour-conversion benchmark compares with libyuv and FFmpeg's swscale.
  want+=(libyuv-dev libswscale-dev)
  [ "$native" = i386 ] || want+=(libsqlite3-dev:i386)
fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "install-deps: missing ${missing[*]}, and neither root nor sudo is available" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# i386 packages are only found once dpkg knows the architecture, before the update.
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
  ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
# Others may be installing at the same time: wait for the lock, not fail.
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -q
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends \
  "${missing[@]}"
