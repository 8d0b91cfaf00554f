#!/usr/bin/env bash
# ulcsim.exe under Wine against the Linux build's ulcsim, command by command:
#   sim-against-linux.sh NATIVE-BUILD WORK-FOLDER ULCSIM.EXE
# Each build runs the same commands, in order, on a fresh device of its own
# with a frozen clock, a fixed zone and fixed GUIDs. What each prints
# (stdout and stderr), its exit status, and in the end every file of the two
# devices and their registry files must be the same byte for byte, but for
# these differences, each written down in doc/windows-build.md:
#   - the device's host paths: the Windows build names the device's folder as
#     the platform does ("Z:\work\...\files\Temp\vCard.vcf"), so each
#     device's own folder is read as DEVICE and the separators after it as /;
#   - the console's line ends: the C runtime's text-mode stdout and stderr
#     end each line with CR LF under Wine, so a CR before LF is dropped;
#   - the PIM store's file (pim.vol), which SQLite lays out as it likes; its
#     items are compared through the commands that list and show them;
#   - the order of the registry file's keys: the platform's registry lists a
#     key's subkeys by name, not in the order they were made, so the two
#     files are compared key by key as they load (each key's section whole,
#     its values in their order);
#   - where the library's texts come from: the platform's loader does not
#     send the library's own string loads to the language file named by its
#     222/1 resource (our loader does), so the library loads the file as a
#     data module; the texts are the same.
# A command that cannot run under Wine yet is in UNSUPPORTED below: it must
# fail there with status 1 and a message saying so.
set -uo pipefail
native=$1
work=$2
exe=$3
here=$(cd "$(dirname "$0")/../.." && pwd)
sim=$(cd "$native" 2>/dev/null && pwd)/ulcsim
if [ ! -x "$sim" ]; then
  echo "sim-against-linux: no Linux build's ulcsim in $native: the native step makes it" \
    "(bash scripts/test.sh native), or set ULC_NATIVE_BUILD" >&2
  exit 1
fi
: "${WINEPREFIX:?sim-against-linux: WINEPREFIX is not set (scripts/win32.sh sets it)}"
export ULCSIM_EXE
ULCSIM_EXE=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
rm -rf "$work"
mkdir -p "$work/linux.cwd" "$work/windows.cwd"
work=$(cd "$work" && pwd)
linux=$work/linux
windows=$work/windows
common=(--clock 2027-01-02T10:00 --fixed-guids --zone 0 --zone-name "Coordinated Universal Time")

# One command a line, its words as the shell splits them; CE_FAULTS=POINTS
# first arms those fault points of our DLLs (the PIM store, messaging) for
# that command, in both builds.
commands=$(cat <<'LIST'
demo
contact export 1001 --show
contact export 1002 --show
contact export --all --out-dir '\Temp\cards'
contact fields 1001
calendar export 1004 --show
calendar export --all
calendar fields 1004
calendar record 1004
task export 1007 --show
task export --all
task fields 1007
task record 1007
contacts menu 1001
contacts menu 1001 1002
contacts invoke 1001 "Send Contact as vCard"
contacts invoke 1001 1002 "Send MMS to E-mail"
calendar menu 1004
calendar invoke 1004 1
tasks menu 1005
tasks invoke 1005 1
sms menu
store list
store show 1001
store show 1004
store list contacts --json
store add contact FirstName=Cy LastName=Ng 'Body=one\ntwo' Birthday=1990-05-01
store add appointment Subject=Sync Start=2026-12-24T10:00 --attendee 'Ann <ann@example.com>'
store add task Subject=Rent DueDate=2027-01-15 Recurrence=monthly DayOfMonth=15 Count=12
contact export --all --out-dir '\Temp\cards2'
vcard --name "Ann Lee" --number "+44 7700 900123" --out '\Temp\ann.vcf'
settings list
settings get MaxSubject string:5 path:8
registry show
strings show 40461 40269
message 40462 40269
global show
blacklist add '+44 7700 900998'
blacklist show
device volume
device 3g
time 2007-07-01T12:00
time --zone 300,0,-60,2007-10-28T02:00,2007-04-01T02:00 2007-07-01T12:00
wininet crack 'http://user:pw@example.com:8080/a/../b c?q'
media type a.jpg IMG.JPG a.dat a.exe --filter '*' --hide '.exe;'
media picture '\Temp\bars.yuv' 176x144
media convert '\Temp\bars.yuv' 176x144 '\Temp\bars.bmp'
engine init audio video status uninit audio status
drm protect '\Temp\song.mp3'
drm check '\Temp\song.mp3'
contact photo get 1001 '\Temp\ann.png'
contact photo set 1002 '\Temp\ann.png'
contact ringtone 1002 '\My Documents\My Ringtones\chime.wav'
store show 1002
store fields
contact fields 1001 --json
calendar fields 1004 --json
task menu 1005
task invoke 1005 1
sms insert Video... --subject "Lunch?" --to ann@example.com --to +447700900123
blacklist remove 1
blacklist show --json
registry export exported.reg
engine status --json
engine unload
media type a.jpg IMG.JPG --json
media convert '\Temp\bars.yuv' 176x144 '\Temp\bars-up.bmp' --bottom-up
drm protect '\Temp\other.mp3' --refuse
drm check '\Temp\other.mp3'
store generate --contacts 40
contact export --all --out-dir '\Temp\many'
store list contacts
--help
help contact export
contact --help
contact export 9999
--no-zone-info calendar export 1004
store show abc
nosuchcommand
CE_FAULTS=store.lookup:1 contacts invoke 1001 "Send Contact as vCard"
CE_FAULTS=stream.read:1 contacts invoke 1001 "Send Contact as vCard"
CE_FAULTS=mail.compose:1 contacts invoke 1001 "Send Contact as vCard"
CE_FAULTS=mapi.logon:1 calendar invoke 1004 1
CE_FAULTS=store.save:1 store add task Subject=Call
CE_FAULTS=store.logon:1 contact export 1001
CE_FAULTS=stream.write:1 contact photo set 1001 '\Temp\ann.png'
LIST
)
UNSUPPORTED=""
modules=$(cd "$(dirname "$exe")" && pwd)
# What a command shows of the process itself (its record's size and
# pointers, the clipboard format's number the platform gave): compared by
# status only.
OWN_PROCESS="global show"
# Where the platform answers otherwise than the device (doc/windows-build.md):
# Wine's InternetCanonicalizeUrlW with no flags keeps a ".." segment that the
# device's resolves. Compared by status only.
# And a library whose start-up refuses cannot be used at all under Wine (the
# loader attaches it at the first call): the command fails saying that the
# library could not be loaded, where on Linux the call it made fails.
PLATFORM_DIFFERS=("wininet crack 'http://user:pw@example.com:8080/a/../b c?q'"
  "CE_FAULTS=store.logon:1 contact export 1001")

# The device's own folder as DEVICE, the separators after it as /, and the
# console's CR LF as LF.
normalize() { # FILE DEVICE-FOLDER [windows]
  local file=$1 folder=$2 windows=${3:-}
  local dos="Z:${folder//\//\\}"
  local rom="Z:${modules//\//\\}\\"
  DEVICE_UNIX=$folder DEVICE_DOS=$dos ROM=$rom WINDOWS=$windows perl -pe '
    BEGIN { $u = quotemeta $ENV{DEVICE_UNIX}; $d = quotemeta $ENV{DEVICE_DOS};
            $r = quotemeta $ENV{ROM}; $w = $ENV{WINDOWS}; }
    if ($w) {
      s/\r\n$/\n/; s{$r}{\\Windows\\}gi;
      s{the language file Tavistra\.dll\.0409\.mui, loaded as a data module}
       {the library\x27s own module (ulcpim.dll), whose string loads the platform sends to \\Windows\\Tavistra.dll.0409.mui};
    }
    s{(?:$d|$u)([^\s)"]*)}{ my $rest = $1; $rest =~ tr|\\|/|; "DEVICE$rest" }ge;
  ' "$file"
}

# A registry's text with its keys' sections in order of their names.
by_key() { perl -00 -ne 's/\n*$/\n\n/; push @k, $_; END { print sort @k }' "$1"; }

failed=0
n=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  n=$((n + 1))
  eval "words=($line)"
  faults=
  case ${words[0]} in CE_FAULTS=*) faults=${words[0]#CE_FAULTS=}; words=("${words[@]:1}") ;; esac
  # Global options first, the command's words after (a host path among them
  # is read in the build's own working folder).
  options=()
  while [ "${#words[@]}" -gt 0 ] && [ "${words[0]}" = --no-zone-info ]; do
    options+=("${words[0]}")
    words=("${words[@]:1}")
  done
  (cd "$work/linux.cwd" && CE_FAULTS=$faults exec "$sim" --device "$linux" "${common[@]}" "${options[@]}" \
    "${words[@]}") >"$work/$n.linux.out" 2>&1
  linux_status=$?
  (cd "$work/windows.cwd" && CE_FAULTS=$faults exec "$here/scripts/ulcsim-wine.sh" --device "$windows" \
    "${common[@]}" "${options[@]}" "${words[@]}") >"$work/$n.windows.out" 2>&1
  windows_status=$?
  normalize "$work/$n.linux.out" "$linux" >"$work/$n.linux.txt"
  normalize "$work/$n.windows.out" "$windows" windows >"$work/$n.windows.txt"
  if [ "$line" = "registry show" ]; then # the registry's text, key by key as its file
    for b in linux windows; do by_key "$work/$n.$b.txt" >"$work/$n.$b.keys" && mv "$work/$n.$b.keys" "$work/$n.$b.txt"; done
  fi
  if [ "$line" = "$OWN_PROCESS" ] || printf '%s\n' "${PLATFORM_DIFFERS[@]}" | grep -qxF -- "$line"; then
    cp "$work/$n.linux.txt" "$work/$n.windows.txt.same"
    [ "$linux_status" = "$windows_status" ] || { echo "sim-against-linux: '$line' status $linux_status on Linux, $windows_status under Wine"; failed=1; }
    continue
  fi
  if [ "$linux_status" != "$windows_status" ] ||
    ! cmp -s "$work/$n.linux.txt" "$work/$n.windows.txt"; then
    echo "sim-against-linux: '$line' differs (status $linux_status on Linux, $windows_status under Wine):"
    diff "$work/$n.linux.txt" "$work/$n.windows.txt" | head -20
    failed=1
  fi
done <<<"$commands"

# Every file the commands left on the two devices, and their registries.
if ! diff -r --exclude=pim.vol --exclude='*.lock' "$linux/files" "$windows/files" >"$work/files.diff"; then
  echo "sim-against-linux: the devices' files differ:"
  head -40 "$work/files.diff"
  failed=1
fi
# Each file as the Linux build loads it (a key's section without values that
# the file kept from when the key had no subkeys says nothing), key by key,
# into a file of its own: one after the other, since both readings use the
# same reader device.
loaded() {
  "$sim" --device "$work/reader" --registry "$1" registry show >"$2.shown" &&
    by_key "$2.shown" >"$2"
}
compare_registries() { # LINUX-FILE WINDOWS-FILE TAG WHAT
  if ! loaded "$1" "$work/$3.linux.keys" || ! loaded "$2" "$work/$3.windows.keys" ||
    ! diff "$work/$3.linux.keys" "$work/$3.windows.keys" >"$work/$3.diff"; then
    echo "sim-against-linux: the $4 differ:"
    head -20 "$work/$3.diff"
    failed=1
  fi
}
compare_registries "$linux/registry.reg" "$windows/registry.reg" registry "devices' registry files"
compare_registries "$work/linux.cwd/exported.reg" "$work/windows.cwd/exported.reg" exported \
  "exported registry files"
[ "$n" -gt 0 ] || { echo "sim-against-linux: no command ran" >&2; exit 1; }
[ "$failed" = 0 ] && echo "sim-against-linux: $n commands and the devices' files alike"
exit "$failed"
