#!/usr/bin/env bash
# The Windows build's ulcsim.exe under Wine, as 'ulcsim' is run on Linux:
#   scripts/ulcsim-wine.sh [--device DIR] [OPTIONS...] COMMAND [ARGS...]
# The platform resolves a device path ("\Temp\vCard.vcf") on the current
# drive, so the device's files/ folder is made a drive of the prefix (its
# link in dosdevices, B: or A:) and ulcsim.exe finds it there. ULCSIM_EXE
# names the program (default build/win32/modules/ulcsim.exe); WINEPREFIX the
# prefix (default build/win32/prefix, as scripts/win32.sh makes it).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exe=${ULCSIM_EXE:-$here/build/win32/modules/ulcsim.exe}
export WINEPREFIX=${WINEPREFIX:-$here/build/win32/prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ ! -f "$exe" ]; then
  echo "ulcsim-wine: no $exe: build the Windows build first (bash scripts/win32.sh)" >&2
  exit 1
fi
if [ ! -d "$WINEPREFIX/dosdevices" ]; then
  echo "ulcsim-wine: no Wine prefix in $WINEPREFIX (bash scripts/win32.sh makes it)" >&2
  exit 1
fi

# The device folder, as ulcsim picks it: --device before the command, else
# $ULCSIM_DEVICE, else $XDG_DATA_HOME/ulcsim/device or ~/.local/share/ulcsim/device.
device=
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case ${args[i]} in
    --device) device=${args[i + 1]:-}; break ;;
    --registry | --zone | --zone-name | --clock | --dpi) ((i++)) || true ;;
    -*) ;;
    *) break ;;
  esac
done
if [ -z "$device" ]; then
  if [ -n "${ULCSIM_DEVICE:-}" ]; then device=$ULCSIM_DEVICE
  elif [ -n "${XDG_DATA_HOME:-}" ]; then device=$XDG_DATA_HOME/ulcsim/device
  else device=${HOME:-.}/.local/share/ulcsim/device
  fi
fi
# The program's default is then the same (Wine hands it no HOME).
export XDG_DATA_HOME=${XDG_DATA_HOME:-${HOME:-.}/.local/share}

mkdir -p "$device/files"
files=$(cd "$device/files" && pwd -P)
# B: or A: (scripts/win32.sh gives D: to Y: to the test programs), held for
# the run by a lock beside its link, which the program inherits: a second
# run on another device takes the other letter, or waits. Wine's server is
# started first, so that it does not inherit the lock and hold it past the
# run.
wineserver >/dev/null 2>&1 || true
exec 9>"$WINEPREFIX/dosdevices/.ulcsim-b.lock"
drive=b
if ! flock -n 9; then
  exec 8>"$WINEPREFIX/dosdevices/.ulcsim-a.lock"
  if flock -n 8; then
    drive=a
    exec 9>&-
  else
    exec 8>&-
    flock 9
  fi
fi
ln -sfn "$files" "$WINEPREFIX/dosdevices/$drive:"
exec wine "$exe" "$@"
