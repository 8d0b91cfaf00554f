#!/usr/bin/env bash
# Checks every source's format first, then builds and runs the whole suite
# four times: native, 32-bit (the device's data model), native under
# AddressSanitizer and UndefinedBehaviorSanitizer, and cross-built for the
# device's processor (32-bit ARM) under qemu-user, with a 32-bit compile that
# checks the COM methods' calling convention between them;
# then the thread tests under ThreadSanitizer and, where clang is installed,
# each fuzz harness for a few seconds; last the 32-bit Windows build under
# Wine (scripts/win32.sh).
#
# Step names run only those steps, in the order given, so one step can be
# rerun: `bash scripts/test.sh asan fuzz`. No names runs every step. ULC_JOBS
# sets the jobs of builds and tests (default: the processors).
set -euo pipefail
cd "$(dirname "$0")/.."

steps=(format native m32 asan convention arm tsan fuzz win32)
all=0
if [ $# -eq 0 ]; then
  set -- "${steps[@]}"
  all=1
fi
for name in "$@"; do
  case " ${steps[*]} " in
    *" $name "*) ;;
    *)
      echo "test.sh: unknown step '$name'; the steps are: ${steps[*]}" >&2
      exit 2
      ;;
  esac
done

bash scripts/install-deps.sh test

jobs=${ULC_JOBS:-$(nproc)}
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

# Every C++ source as .clang-format has it (a change that differs fails here
# first, before any build): `clang-format -i FILE` mends it.
step_format() {
  echo "=== format check"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z '*.cpp' '*.h'
  else
    find calendar comserver examples global itemstore modules platform sim strings tests \
      uicomponents bench \( -name '*.cpp' -o -name '*.h' \) -not -path '*/node_modules/*' -print0
  fi | xargs -0 clang-format --dry-run -Werror
  echo "=== format: every source as .clang-format has it"
}
step_native() { run native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DULC_BENCH=ON; }
step_m32() {
  run m32 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 \
    -DCMAKE_LIBRARY_ARCHITECTURE=i386-linux-gnu
}
step_asan() { run asan -DCMAKE_BUILD_TYPE=Debug -DULC_SANITIZE=ON; }
# The interface methods' calling convention: a 32-bit build where it is the
# platform's (stdcall), as in the Windows build, so that GCC refuses an
# override or a member pointer to a method without CE_STDMETHODCALLTYPE. Only
# compiled: the stand-in's COM objects (the PIM store, messaging, the shell
# host), which the Windows build does not compile yet, and the library's.
step_convention() {
  echo "=== convention build"
  cmake -S . -B build/m32conv -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS=-m32 \
    "-DCMAKE_CXX_FLAGS=-m32 -DULC_CHECK_METHOD_CONVENTION" \
    -DCMAKE_LIBRARY_ARCHITECTURE=i386-linux-gnu -DULC_TESTS=OFF >/dev/null
  cmake --build build/m32conv -j"$jobs" --target ceplatform ulcpim
}
step_arm() { run arm -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake; }

# The thread tests under ThreadSanitizer (the string type's counts, the insert
# extension's count, the COM server's objects used from several threads): only
# what they need.
step_tsan() {
  echo "=== tsan build"
  cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DULC_TSAN=ON >/dev/null
  cmake --build build/tsan -j"$jobs" --target ulc_string_thread_tests ulc_comserver_thread_tests
  echo "=== tsan tests"
  TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/ulc_string_thread_tests
  TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/ulc_comserver_thread_tests
}

# With clang, each fuzz harness runs for a few seconds on a copy of its corpus.
step_fuzz() {
  if command -v clang++ >/dev/null 2>&1; then
    fuzzers=$(sed -n 's/^ulc_add_fuzzer(\([a-z0-9_]*\).*/\1/p' tests/fuzz/CMakeLists.txt)
    echo "=== fuzz build"
    CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DULC_FUZZ=ON \
      -DULC_SANITIZE=ON >/dev/null
    # shellcheck disable=SC2046
    cmake --build build/fuzz -j"$jobs" $(for f in $fuzzers; do echo --target "${f}_fuzzer"; done)
    rm -rf build/fuzz/run && mkdir -p build/fuzz/run
    for f in $fuzzers; do
      cp -r "tests/fuzz/corpus/$f" "build/fuzz/run/$f"
      build/fuzz/tests/fuzz/"${f}_fuzzer" -max_total_time=5 -max_len=4096 \
        -artifact_prefix="build/fuzz/run/$f-" "build/fuzz/run/$f" >"build/fuzz/run/$f.log" 2>&1 &
    done
    failed=0
    for f in $fuzzers; do
      wait -n || failed=1
    done
    for f in $fuzzers; do
      if grep -q "^Done" "build/fuzz/run/$f.log"; then
        echo "=== fuzz $f: $(grep '^Done' "build/fuzz/run/$f.log")"
      else
        echo "=== fuzz $f FAILED"
        tail -40 "build/fuzz/run/$f.log"
        failed=1
      fi
    done
    [ "$failed" -eq 0 ]
  else
    echo "=== fuzz: clang is not installed, the harnesses ran only on their saved corpora"
  fi
}

# The 32-bit Windows build under Wine (also runs on its own: scripts/win32.sh).
step_win32() { ULC_JOBS=$jobs bash scripts/win32.sh; }

for name in "$@"; do
  "step_$name"
done
if [ "$all" -eq 1 ]; then
  echo "=== all four builds, the thread tests, the fuzzers and the Windows build passed"
else
  echo "=== passed: $*"
fi
