#!/usr/bin/env bash
# Installs what the build needs on Debian 12, as root or through sudo.
#   install-deps.sh demo   the compiler and CMake
#   install-deps.sh test   also GoogleTest's sources, the 32-bit toolchain and Google Benchmark
set -euo pipefail

want=(cmake g++ make)
if [ "${1:-demo}" = test ]; then
  want+=(googletest g++-multilib libbenchmark-dev)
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
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
