#!/usr/bin/env bash
# Builds and runs the whole suite three times: native, 32-bit (the device's
# data model) and native under AddressSanitizer and UndefinedBehaviorSanitizer.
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
echo "=== all three builds passed"
