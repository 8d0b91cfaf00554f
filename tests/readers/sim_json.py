#!/usr/bin/env python3
"""ulcsim's --json output read back by python's json module, as a script
would read it: each command's stdout is one JSON document on one line, of the
shape the README documents, and the texts come back exactly as stored.

Usage: sim_json.py ULCSIM
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
    return condition


def run(ulcsim, device, *args):
    emulator = os.environ.get("ULC_EMULATOR", "").split()
    return subprocess.run([*emulator, ulcsim, "--device", device, *args], capture_output=True)


def document(ulcsim, device, *args):
    """The one JSON document a command writes on stdout (strict parsing)."""
    done = run(ulcsim, device, *args)
    label = " ".join(args)
    if not check(done.returncode == 0, f"{label}: exit {done.returncode}: {done.stderr!r}"):
        return None
    text = done.stdout.decode("utf-8")  # refuses what is not UTF-8
    if not check(text.endswith("\n") and text.count("\n") == 1,
                 f"{label}: not one line: {text!r}"):
        return None
    try:
        return json.loads(text)
    except ValueError as error:
        check(False, f"{label}: not JSON ({error}): {text!r}")
        return None


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    ulcsim = os.path.abspath(sys.argv[1])
    device = tempfile.mkdtemp(prefix="ulc-sim-json-")
    try:
        # store add: the new identifier; store show: every text as stored,
        # however it is spelt (quotes, backslashes, controls, past U+FFFF,
        # the device's CR LF and a lone LF).
        tricky = 'Zo\u00eb "Q" \\back\\ \x01\t\U0001F600 end'
        added = document(ulcsim, device, "store", "add", "contact", "FirstName=" + tricky,
                         "LastName=a\nb", "Body=one\\ntwo", "Birthday=2000-02-29", "--json")
        if check(isinstance(added, dict), "store add: an object"):
            check(added.get("kind") == "contact", f"store add: kind {added}")
            check(isinstance(added.get("oid"), int) and added["oid"] > 1000,
                  f"store add: oid {added}")
            oid = added["oid"]
            shown = document(ulcsim, device, "store", "show", str(oid), "--json")
            if shown:
                fields = shown.get("fields", {})
                check(shown.get("kind") == "contact" and shown.get("oid") == oid,
                      f"store show: kind and oid {shown}")
                check(fields.get("FirstName") == tricky,
                      f"store show: FirstName {fields.get('FirstName')!r}")
                check(fields.get("LastName") == "a\nb", f"store show: LastName {fields!r}")
                check(fields.get("Body") == "one\r\ntwo", f"store show: Body {fields!r}")
                check(fields.get("Birthday") == "2000-02-29", f"store show: Birthday {fields!r}")
                check("attendees" not in shown, "store show: attendees only for appointments")
            listed = document(ulcsim, device, "store", "list", "--json")
            if listed:
                check(list(listed) == ["contacts", "appointments", "tasks"],
                      f"store list: folders {list(listed)}")
                oids = [item["oid"] for item in listed.get("contacts", [])]
                check(oid in oids and 1001 in oids, f"store list: contacts {oids}")
                check(all(isinstance(item.get("summary"), str)
                          for folder in listed.values() for item in folder),
                      "store list: every item has a summary")
            tasks = document(ulcsim, device, "store", "list", "tasks", "--json")
            check(tasks is not None and list(tasks) == ["tasks"], f"store list tasks: {tasks}")

        # An appointment's attendees and typed fields.
        meeting = document(ulcsim, device, "store", "show", "1004", "--json")
        if meeting:
            check(meeting["fields"].get("Start") == "2026-12-23T14:00", f"1004: Start {meeting}")
            check(meeting["fields"].get("ReminderSet") is True, f"1004: ReminderSet {meeting}")
            check(meeting["fields"].get("Interval") == 2, f"1004: Interval {meeting}")
            check(meeting.get("attendees", [None])[0] ==
                  {"name": "Ann Lee", "address": "ann.lee@example.com"},
                  f"1004: attendees {meeting.get('attendees')}")

        # The display strings of the three kinds, and the info records.
        for command, oid, count, label, value in (
                ("contact", "1001", 59, "First name", "Ann"),
                ("calendar", "1003", 11, "Subject", "Team stand-up"),
                ("task", "1005", 9, "Subject", "Send the quarterly report")):
            strings = document(ulcsim, device, command, "fields", oid, "--json")
            if strings:
                numbered = strings.get("fields", [])
                check(strings.get("oid") == int(oid), f"{command} fields: oid {strings}")
                check([f["number"] for f in numbered] == list(range(count)),
                      f"{command} fields: numbers {[f.get('number') for f in numbered]}")
                check({"label": label, "value": value}.items() <=
                      next((f for f in numbered if f["label"] == label), {}).items(),
                      f"{command} fields: {label}")
        record = document(ulcsim, device, "calendar", "record", "1004", "--json")
        if record:
            check(record.get("record") == "MMS_APPOINTMENT" and record.get("identifier") == 1004,
                  f"calendar record: {record}")
            check(record.get("notes") == "Slides first.\r\nThen the demo.",
                  f"calendar record: notes {record.get('notes')!r}")
            check(record.get("start") == "2026-12-23T14:00:00", f"calendar record: {record}")
        record = document(ulcsim, device, "task", "record", "1005", "--json")
        if record:
            check(record.get("record") == "MMS_TASK" and record.get("importance") == 2,
                  f"task record: {record}")
            check(record.get("completionDate") is None, f"task record: {record}")

        # The black list, the settings, the singleton, the engines, media types.
        check(run(ulcsim, device, "blacklist", "add", "+44 7700 \"900\"", "second").returncode == 0,
              "blacklist add")
        black = document(ulcsim, device, "blacklist", "show", "--json")
        if black:
            check(black.get("count") == 1 and black.get("file") == "complete",
                  f"blacklist show: {black}")
            check(black.get("entries") == [{"first": "+44 7700 \"900\"", "second": "second"}],
                  f"blacklist show: entries {black.get('entries')}")
        got = document(ulcsim, device, "settings", "get", "MaxSubject", "string:5", "--json")
        if got:
            check(got.get("settings") == [
                {"kind": "dword", "id": 139, "name": "MaxSubject", "value": 40,
                 "source": "default"},
                {"kind": "string", "id": 5, "name": "MMSAccountName", "value": "",
                 "source": "not set"}], f"settings get: {got}")
        every = document(ulcsim, device, "settings", "list", "--json")
        lines = run(ulcsim, device, "settings", "list").stdout.decode().splitlines()
        if every:
            check(len(every.get("settings", [])) == len(lines) > 100,
                  f"settings list: {len(every.get('settings', []))} against {len(lines)} lines")
        members = document(ulcsim, device, "global", "show", "--json")
        if members:
            check(isinstance(members.get("size"), int), f"global show: size {members}")
            check(members.get("members", {}).get("rightsTemplate") == [0, 0, 2],
                  f"global show: {members}")
        status = document(ulcsim, device, "engine", "init", "audio", "status", "--json")
        if status:
            check(status["instances"]["audio"] == {"handle": 1}
                  and status["instances"]["video"] is None, f"engine status: {status}")
            check(status["modules"]["engine"] == "\\Windows\\Quorvex.dll",
                  f"engine status: {status['modules']}")
            callbacks = status["engines"]["audio"]["callbacks"]
            check(len(callbacks) == 8 and callbacks[6] == "GetMediaType" and callbacks[7] is None,
                  f"engine status: callbacks {callbacks}")
        types = document(ulcsim, device, "media", "type", "\\Temp\\a.jpg", "b.mp3", "--json")
        if types:
            check(types.get("types") == [
                {"path": "\\Temp\\a.jpg", "code": "0x00010001", "category": "image"},
                {"path": "\\b.mp3", "code": "0x00020004", "category": "audio"}],
                f"media type: {types}")
    finally:
        shutil.rmtree(device, ignore_errors=True)
    for failure in FAILURES:
        print("FAIL:", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
