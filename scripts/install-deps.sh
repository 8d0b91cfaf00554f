#!/usr/bin/env bash
# Installs what the build needs on Debian 12, as root or through sudo.
#   install-deps.sh demo   the compiler and CMake
#   install-deps.sh test   also GoogleTest's sources, the 32-bit toolchain, Google Benchmark,
#                          the vCard readers of the read-back tests (python3-vobject,
#                          libical's Versit parser, Evolution's EVCard, KDE's KContacts),
#                          the calendar readers of the read-back tests (libical,
#                          libecal, KCalendarCore, python3-icalendar, sabre/vobject,
#                          and ical.js and node-ical from npm into tests/readers/node),
#                          and for the ARM build clang, the armhf
#                          binutils and libraries, and qemu-user; libyuv and swscale
#                          (the colour-conversion benchmark); SIMDe (the AVX-512
#                          kernel's test on processors without AVX-512)
#   install-deps.sh win32  the 32-bit Windows build run under Wine: Debian's mingw-w64
#                          cross compiler for i686, Wine with its 32-bit loader (i386
#                          multiarch), and what makes SQLite's amalgamation from
#                          Debian's source package (tcl, dpkg-dev; see mingw-sqlite.sh)
# Other installs may run at the same time: apt waits for dpkg's lock, and the
# steps that cannot wait for it are tried again.
set -euo pipefail

native=$(dpkg --print-architecture)
# SQLite holds the PIM store; the 32-bit build links its i386 copy.
want=(cmake g++ make "libsqlite3-dev:$native")
if [ "${1:-demo}" = test ]; then
  want+=(googletest g++-multilib libbenchmark-dev python3 python3-vobject
         pkg-config libical-dev python3-gi gir1.2-ebookcontacts-1.2 libkf5contacts-dev
         qtbase5-dev)
  # The calendar read-back tests and benchmark: libical (its library, and its
  # GObject binding for Python), Evolution's libecal, KDE's KCalendarCore,
  # python-icalendar, sabre/vobject (PHP), and Node.js for ical.js and
  # node-ical (below) where the machine has none.
  want+=(gir1.2-ical-3.0 gir1.2-ecal-2.0 libkf5calendarcore-dev python3-icalendar php-cli
         php-sabre-vobject)
  command -v node >/dev/null 2>&1 || want+=(nodejs)
  command -v npm >/dev/null 2>&1 || want+=(npm)
  # The colour-conversion benchmark compares with libyuv and FFmpeg's swscale;
  # SIMDe emulates the AVX-512 kernel's instructions for its test.
  want+=(libyuv-dev libswscale-dev libsimde-dev)
  [ "$native" = i386 ] || want+=(libsqlite3-dev:i386)
  # The fuzz run: clang with its sanitizer and libFuzzer runtimes; the
  # format check: clang-format.
  want+=(clang libclang-rt-14-dev clang-format)
  # The ARM build: clang for the armhf target with Debian's armhf binutils
  # (Debian's GCC cross compiler conflicts with g++-multilib), the armhf C++
  # and C libraries through multiarch, and qemu-user to run the result.
  [ "$native" = armhf ] ||
    want+=(clang binutils-arm-linux-gnueabihf qemu-user libc6-dev:armhf libgcc-12-dev:armhf
      libstdc++-12-dev:armhf libstdc++6:armhf libsqlite3-dev:armhf)
fi
if [ "${1:-demo}" = win32 ]; then
  # wine32 is named with its architecture: unqualified, apt may take another
  # foreign architecture's (armhf) loader, which cannot run i386 programs.
  # wine64 too on amd64, so that the prefix is the usual 64-bit one running
  # 32-bit programs, as it is when both loaders are installed.
  want=(cmake make g++-mingw-w64-i686-posix wine wine32:i386 tcl dpkg-dev xz-utils)
  [ "$native" = amd64 ] && want+=(wine64)
fi

# The npm readers of the calendar read-back tests, at the versions of the
# lock file, into tests/readers/node/node_modules (once, and again when the
# lock file changes).
npm_readers() {
  [ "${1:-demo}" = test ] || return 0
  local dir
  dir="$(cd "$(dirname "$0")/.." && pwd)/tests/readers/node"
  [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ] && return 0
  echo "install-deps: installing the npm readers into $dir"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
}

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  npm_readers "${1:-demo}"
  exit 0
fi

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
lock=(-o DPkg::Lock::Timeout=900)

# Runs a step again while another install holds a lock it does not wait for.
retry() {
  local try
  for try in 1 2 3 4 5 6 7 8 9 10; do
    "$@" && return 0
    echo "install-deps: '$*' failed (try $try), again in 10 s" >&2
    sleep 10
  done
  "$@"
}

# Foreign packages are only found once dpkg knows their architecture, before the update.
for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/.*:\([a-z0-9]*\)$/\1/p' | sort -u); do
  [ "$arch" = "$native" ] && continue
  dpkg --print-foreign-architectures | grep -qx "$arch" ||
    retry "${sudo[@]}" dpkg --add-architecture "$arch"
done
retry "${sudo[@]}" apt-get "${lock[@]}" update -q
retry "${sudo[@]}" apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
npm_readers "${1:-demo}"
