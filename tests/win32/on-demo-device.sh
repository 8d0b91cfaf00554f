#!/usr/bin/env bash
# Runs a Windows test program under Wine on the Linux build's demo device:
#   on-demo-device.sh NATIVE-BUILD WORK-FOLDER PROGRAM.exe [ARGS...]
# The Linux build's ulcsim makes the demo device in WORK-FOLDER/device and
# sends every item of its store through its host's menu with a frozen clock
# and fixed GUIDs, keeping each file it writes as WORK-FOLDER/linux/OID.vcf
# or .vcs. The program then runs with ULC_DEMO_DEVICE (the device's files,
# its store among them), ULC_LINUX_EXPORTS (the Linux build's files) and
# ULC_CLOCK (the clock) set, as Windows paths.
set -euo pipefail
native=$1
work=$2
program=$3
shift 3
sim=$native/ulcsim
if [ ! -x "$sim" ]; then
  echo "on-demo-device: no Linux build's ulcsim in $native: the native step makes it" \
    "(bash scripts/test.sh native), or set ULC_NATIVE_BUILD" >&2
  exit 1
fi
: "${WINEPREFIX:?on-demo-device: WINEPREFIX is not set (scripts/win32.sh sets it)}"

clock=2027-01-02T10:00
rm -rf "$work"
mkdir -p "$work/linux"
device=$work/device
"$sim" --device "$device" store list >"$work/items.txt"
# Each section of the listing ("contacts (2)") is followed by its items.
awk '/^[a-z]+ \(/ { kind = $1; next } /^  [0-9]+ / { print kind, $1 }' "$work/items.txt" |
  while read -r kind oid; do
    case $kind in
      contacts) host=contacts item="Send Contact as vCard" file=vCard.vcf ;;
      appointments) host=calendar item="Send via MMS" file=vCalendar.vcs ;;
      tasks) host=tasks item="Send via MMS" file=vCalendar.vcs ;;
      *) echo "on-demo-device: an unknown kind '$kind' in the listing" >&2; exit 1 ;;
    esac
    rm -f "$device/files/Temp/$file"
    "$sim" --device "$device" --clock "$clock" --fixed-guids "$host" invoke "$oid" "$item" >/dev/null
    cp "$device/files/Temp/$file" "$work/linux/$oid.${file##*.}"
  done
rm -f "$device/files/Temp/"*
[ -n "$(ls "$work/linux")" ] || { echo "on-demo-device: the Linux build wrote no file" >&2; exit 1; }

export ULC_DEMO_DEVICE="Z:$device/files"
export ULC_LINUX_EXPORTS="Z:$work/linux"
export ULC_CLOCK=$clock
wine "$program" "$@"
