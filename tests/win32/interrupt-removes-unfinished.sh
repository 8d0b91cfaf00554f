#!/usr/bin/env bash
# An interrupted program of the Windows build leaves no file it was writing:
#   interrupt-removes-unfinished.sh WORK-FOLDER ulc_wine_simhost_tests.exe
# The program notes one file as being written and one as whole, and waits;
# SIGINT (Ctrl+C in a terminal) reaches its console control handler, which
# removes the first before the process ends.
set -uo pipefail
work=$1
program=$2
: "${WINEPREFIX:?interrupt-removes-unfinished: WINEPREFIX is not set (scripts/win32.sh sets it)}"
rm -rf "$work"
mkdir -p "$work"
echo part >"$work/unfinished.txt"
echo whole >"$work/finished.txt"
export ULC_UNFINISHED="Z:$work/unfinished.txt" ULC_FINISHED="Z:$work/finished.txt"
wine "$program" --gtest_also_run_disabled_tests \
  --gtest_filter=SimHostInterrupted.DISABLED_WaitsWithAFileBeingWritten >"$work/out.txt" 2>&1 &
pid=$!
for _ in $(seq 100); do
  grep -q '^waiting' "$work/out.txt" 2>/dev/null && break
  sleep 0.1
done
grep -q '^waiting' "$work/out.txt" || { echo "interrupt-removes-unfinished: the program did not start:"; cat "$work/out.txt"; kill "$pid"; exit 1; }
kill -INT "$pid"
wait "$pid"
failed=0
if grep -q "not interrupted\|PASSED\|FAILED" "$work/out.txt"; then
  echo "interrupt-removes-unfinished: the program ran on after SIGINT:"; cat "$work/out.txt"; failed=1
fi
[ ! -e "$work/unfinished.txt" ] || { echo "interrupt-removes-unfinished: the file being written is still there"; failed=1; }
[ "$(cat "$work/finished.txt" 2>/dev/null)" = whole ] || { echo "interrupt-removes-unfinished: the whole file went too"; failed=1; }
[ "$failed" = 0 ] && echo "interrupt-removes-unfinished: the file being written went, the whole one stayed"
exit "$failed"
