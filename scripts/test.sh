#!/usr/bin/env bash
# Builds and runs the whole suite four times: native, 32-bit (the device's
# data model), native under AddressSanitizer and UndefinedBehaviorSanitizer,
# and cross-built for the device's processor (32-bit ARM) under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run() {
  local name=$1
  shift
  echo "=== $name build"
  cmake -S . -B "build/$name" "$@" >/dev/null
  cmake --build "build/$name" -j"$jobs"
  echo "=== $name tests"
  (cd "build/$name" && ctest --output-on-failure -j"$jobs")
}

run native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DULC_BENCH=ON
run m32 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 \
  -DCMAKE_LIBRARY_ARCHITECTURE=i386-linux-gnu
run asan -DCMAKE_BUILD_TYPE=Debug -DULC_SANITIZE=ON
run arm -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
echo "=== all four builds passed"
