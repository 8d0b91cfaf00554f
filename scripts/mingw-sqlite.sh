#!/usr/bin/env bash
# Makes SQLite's amalgamation (sqlite3.c, sqlite3.h) for the 32-bit Windows
# build from Debian's own source package: Debian ships no mingw SQLite.
#   mingw-sqlite.sh DIR   leaves DIR/sqlite3.c and DIR/sqlite3.h
# Kept in DIR once made, so a rerun costs nothing. Adds a deb-src entry for
# Debian's main archive when apt has none (as root or through sudo).
set -euo pipefail
dir=$1
[ -s "$dir/sqlite3.c" ] && [ -s "$dir/sqlite3.h" ] && exit 0
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
if ! grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: $suite" \
    "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
    "${sudo[@]}" tee /etc/apt/sources.list.d/ulcpim-src.sources >/dev/null
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -q >/dev/null
fi

work=$(mktemp -d "$dir/make.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get source -q --download-only sqlite3 >/dev/null 2>&1 ||
  { echo "mingw-sqlite: apt-get source sqlite3 failed" >&2; exit 1; }
dpkg-source -q --no-check -x sqlite3_*.dsc src >/dev/null
mkdir bld
cd bld
../src/configure -q >/dev/null
make -s sqlite3.c >/dev/null
# Complete or absent: the pair is moved in only once both are made.
cp sqlite3.h "$dir/sqlite3.h.new" && cp sqlite3.c "$dir/sqlite3.c.new"
mv "$dir/sqlite3.h.new" "$dir/sqlite3.h"
mv "$dir/sqlite3.c.new" "$dir/sqlite3.c"
