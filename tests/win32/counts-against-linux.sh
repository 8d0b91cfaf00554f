#!/usr/bin/env bash
# The fault loops of the library's tests under Wine against the Linux
# build's: each loop records the pass that ran clean (its point's calls in
# the step, plus one) as a property of its test, and the two builds' must
# be the same, so that a fault point fails the same calls in both.
# Usage: counts-against-linux.sh NATIVE_BUILD OUT_FOLDER WINE_TEST_PROGRAM
set -euo pipefail
native=$1
out=$2
program=$3
linux=$native/tests/ulc_unit_tests
if [ ! -x "$linux" ]; then
  echo "no Linux build's test program $linux: run the native step first" >&2
  exit 1
fi
loops=SimpleVcardTest.CompleteOrAbsentUnderEveryFault
loops+=:ContactMediaTest.PictureOutCompleteOrAbsent:ContactMediaTest.PictureInAllOrNothing
loops+=:InsertMenuTest.InvokeUnderFaults:PimMenuTest.InvokeUnderFaults
loops+=:ModuleStartTest.AttachUnderFaults
rm -rf "$out"
mkdir -p "$out"
"$linux" --gtest_filter="$loops" --gtest_output="xml:$out/linux.xml" >"$out/linux.log" 2>&1 ||
  { cat "$out/linux.log"; echo "the Linux build's loops failed" >&2; exit 1; }
wine "$program" --gtest_filter="$loops" --gtest_output="xml:Z:$out/wine.xml" >"$out/wine.log" 2>&1 ||
  { cat "$out/wine.log"; echo "the loops failed under Wine" >&2; exit 1; }

# One line per property: TEST.CASE|NAME=VALUE.
passes() {
  tr -d '\r' <"$1" | awk '
    /<testcase / {
      match($0, / name="[^"]*"/); test = substr($0, RSTART + 7, RLENGTH - 8)
      match($0, / classname="[^"]*"/); suite = substr($0, RSTART + 12, RLENGTH - 13)
    }
    /<property / {
      match($0, / name="[^"]*"/); name = substr($0, RSTART + 7, RLENGTH - 8)
      match($0, / value="[^"]*"/); value = substr($0, RSTART + 8, RLENGTH - 9)
      print suite "." test "|" name "=" value
    }' | sort
}
passes "$out/linux.xml" >"$out/linux.passes"
passes "$out/wine.xml" >"$out/wine.passes"
count=$(wc -l <"$out/linux.passes")
if [ "$count" -lt 20 ]; then
  echo "only $count clean passes recorded by the Linux build" >&2
  exit 1
fi
if ! diff -u "$out/linux.passes" "$out/wine.passes"; then
  echo "the fault points' calls differ between the builds (- Linux, + Wine)" >&2
  exit 1
fi
echo "$count clean passes alike"
