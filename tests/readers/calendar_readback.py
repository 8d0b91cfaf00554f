#!/usr/bin/env python3
"""Reads the vCalendar files that ulcsim writes through the library back with
three readers written elsewhere: libical (its parser, through the GObject
binding ICalGLib), python-icalendar and python-vobject, and checks that each
gives back the fields as they were stored.

    calendar_readback.py PATH-TO-ULCSIM

Exit 0 when all checks pass, 1 when one fails, 77 (skipped) when a reader is
not installed.

The files keep their format whatever a reader thinks of it. What a reader
refuses of what the format fixes is named here, per reader, and the rest is
checked:
- the VTIMEZONE block has no DTSTART in its observance: python-icalendar and
  python-vobject refuse the whole calendar for it (their zone builders need
  one), so they read it with the block taken out of the text (icalendar) or
  without building native values (vobject), and a zoned time is checked as
  its local time and the TZID that names the block; libical takes the block
  but, without an observance start, converts zoned times with no offset, so
  for it too the local time, the TZID and the block's offsets are checked;
- DESCRIPTION marked ENCODING=QUOTED-PRINTABLE: libical and python-icalendar
  do not take the marking (libical stops at the first soft line break,
  python-icalendar refuses the line after it), so they are handed the text
  with its soft line breaks joined, and the value they give is decoded here;
  vobject decodes it itself;
- an absolute TRIGGER without VALUE=DATE-TIME: libical drops the property
  (its X-LIC-ERROR names the value), so it is checked there; the others read it;
- STATUS values outside iCalendar's (BUSY, FREE, TENTATIVE, OUTOFOFFICE):
  libical keeps them as an extension status whose text is checked.
"""
import datetime
import os
import quopri
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77

ZONE = ["--zone", "300,0,-60,11.1.0@02:00,3.2.0@02:00", "--zone-name", "Eastern Standard Time",
        "--clock", "2026-12-24T10:00", "--fixed-guids"]
TZID = "00000001-0000-4000-8000-000000000000"
UID = "00000001-0000-4000-8000-000000000001"

# The moment of export: the frozen clock, 10:00 Eastern standard time.
DTSTAMP = ("20261224T150000", "UTC")

# What is stored, and what every reader must give back. Times: (text, zone)
# with zone "UTC", TZID (the block's) or None (floating local time).
ITEMS = {
    "plain appointment": {
        "kind": "appointment",
        "fields": ["Subject=Zahnarzt M\u00fcller", "Location=High Street 5", "Categories=Personal",
                   "Body=Bring the card\\nand the form", "Start=2027-03-05T09:30",
                   "End=2027-03-05T10:00", "BusyStatus=3", "Sensitivity=2"],
        "want": {"DTSTAMP": DTSTAMP, "SUMMARY": "Zahnarzt M\u00fcller", "LOCATION": "High Street 5",
                 "CATEGORIES": "Personal", "DESCRIPTION": "Bring the card\r\nand the form",
                 "DTSTART": ("20270305T143000", "UTC"), "DTEND": ("20270305T150000", "UTC"),
                 "STATUS": "OUTOFOFFICE", "CLASS": "PRIVATE", "PRIORITY": 5},
    },
    "recurring meeting": {
        "kind": "appointment",
        "fields": ["Subject=Design review", "Location=Board room", "Categories=Project",
                   "Body=Slides first.\\nThen the demo.", "Start=2027-01-06T14:00",
                   "End=2027-01-06T15:30", "BusyStatus=1", "Sensitivity=0",
                   "Recurrence=weekly", "Interval=2", "Days=MO,WE", "Until=2027-06-30",
                   "Reminder=15", "--attendee", "Ann Lee <ann.lee@example.com>",
                   "--attendee", "Bo Chen <bo.chen@example.net>"],
        "want": {"DTSTAMP": DTSTAMP, "SUMMARY": "Design review", "LOCATION": "Board room", "CATEGORIES": "Project",
                 "DESCRIPTION": "Slides first.\r\nThen the demo.",
                 "DTSTART": ("20270106T140000", TZID), "DTEND": ("20270106T153000", TZID),
                 "RRULE": {"FREQ": "WEEKLY", "INTERVAL": "2", "BYDAY": "MO,WE",
                           "UNTIL": "20270630T040000Z", "WKST": "SU"},
                 "ATTENDEE": [("Ann Lee", "MAILTO:ann.lee@example.com"),
                              ("Bo Chen", "MAILTO:bo.chen@example.net")],
                 "STATUS": "TENTATIVE", "CLASS": "PUBLIC", "PRIORITY": 5,
                 "TRIGGER": datetime.timedelta(minutes=-15),
                 "ZONE": ("-0400", "-0500", "Eastern Standard Time")},
    },
    "open task": {
        "kind": "task",
        "fields": ["Subject=Send the report", "Categories=Work", "Body=Q4 figures",
                   "StartDate=2026-12-20", "DueDate=2026-12-31T17:00", "Importance=1",
                   "Sensitivity=0"],
        "want": {"DTSTAMP": DTSTAMP, "SUMMARY": "Send the report", "CATEGORIES": "Work", "DESCRIPTION": "Q4 figures",
                 "DTSTART": ("20261220T000000", None), "DUE": ("20261231T170000", None),
                 "STATUS": "NEEDS-ACTION", "CLASS": "PUBLIC", "PRIORITY": 3},
    },
    "completed recurring task": {
        "kind": "task",
        "fields": ["Subject=Pay the rent", "Categories=Home", "Body=Standing order\\nor by hand",
                   "StartDate=2027-01-15T09:00", "DueDate=2027-01-15T17:00", "Complete=yes",
                   "DateCompleted=2027-01-14T18:30", "Importance=2", "Sensitivity=2",
                   "Reminder=2027-01-15T08:00", "Recurrence=monthly", "DayOfMonth=15",
                   "Count=10"],
        "want": {"DTSTAMP": DTSTAMP, "SUMMARY": "Pay the rent", "CATEGORIES": "Home",
                 "DESCRIPTION": "Standing order\r\nor by hand",
                 "DTSTART": ("20270115T140000", "UTC"), "DUE": ("20270115T220000", "UTC"),
                 "COMPLETED": ("20270114T233000", "UTC"),
                 "RRULE": {"FREQ": "MONTHLY", "INTERVAL": "1", "BYMONTHDAY": "15",
                           "COUNT": "10", "WKST": "SU"},
                 "STATUS": "COMPLETED", "CLASS": "PRIVATE", "PRIORITY": 1,
                 "TRIGGER": ("20270115T130000", "UTC"),
                 "ZONE": ("-0400", "-0500", "Eastern Standard Time")},
    },
}


class Checks:
    def __init__(self):
        self.failures = []
        self.count = 0

    def equal(self, what, got, want):
        self.count += 1
        if got != want:
            self.failures.append(f"{what}: got {got!r}, want {want!r}")


def run(ulcsim, device, *args):
    # The simulator of the build, behind its emulator in a cross build.
    emulator = os.environ.get("ULC_EMULATOR", "").split()
    done = subprocess.run([*emulator, ulcsim, "--device", device, *args], capture_output=True)
    if done.returncode != 0:
        sys.exit(f"ulcsim {' '.join(args)} failed ({done.returncode}):\n"
                 f"{done.stdout.decode(errors='replace')}{done.stderr.decode(errors='replace')}")
    return done.stdout.decode("utf-8")


def join_soft_breaks(text):
    """The text with the quoted-printable soft line breaks ("=" CR LF) of its
    marked lines joined, for a reader that does not take the marking."""
    return re.sub(r"(;ENCODING=QUOTED-PRINTABLE:[^\r]*?)=\r\n", r"\1", text)


def decode_qp(value):
    return quopri.decodestring(value.encode("utf-8")).decode("utf-8")


def time_text(dt):
    """A reader's datetime as (text, zone) in the form of ITEMS."""
    text = dt.strftime("%Y%m%dT%H%M%S")
    if dt.tzinfo is not None and dt.utcoffset() == datetime.timedelta(0):
        return (text, "UTC")
    return (text, None)


def rule_parts(text):
    return dict(part.split("=", 1) for part in text.split(";"))


def strip_zone(text):
    return re.sub(r"BEGIN:VTIMEZONE\r\n.*?END:VTIMEZONE\r\n", "", text, flags=re.S)


# --- the readers: each gives {field: value} in the form of ITEMS' "want" ---

def read_libical(text, kind):
    import gi
    gi.require_version("ICalGLib", "3.0")
    from gi.repository import ICalGLib as ical
    got = {}
    while join_soft_breaks(text) != text:
        text = join_soft_breaks(text)
    cal = ical.Component.new_from_string(text)
    item = cal.get_first_component(ical.ComponentKind.VEVENT_COMPONENT if kind == "appointment"
                                   else ical.ComponentKind.VTODO_COMPONENT)
    zone = cal.get_first_component(ical.ComponentKind.VTIMEZONE_COMPONENT)
    zone_id = None
    if zone:
        zone_id = zone.get_first_property(ical.PropertyKind.TZID_PROPERTY).get_tzid()
        std = zone.get_first_component(ical.ComponentKind.XSTANDARD_COMPONENT)

        def offset(seconds):
            sign = "-" if seconds < 0 else "+"
            return f"{sign}{abs(seconds) // 3600:02d}{abs(seconds) % 3600 // 60:02d}"
        got["ZONE"] = (
            offset(std.get_first_property(ical.PropertyKind.TZOFFSETFROM_PROPERTY)
                   .get_tzoffsetfrom()),
            offset(std.get_first_property(ical.PropertyKind.TZOFFSETTO_PROPERTY)
                   .get_tzoffsetto()),
            std.get_first_property(ical.PropertyKind.TZNAME_PROPERTY).get_tzname())

    def prop(kind_):
        return item.get_first_property(kind_)

    def when(p):
        t = p.get_value().get_datetime() if p else None
        if t is None:
            return None
        parameter = p.get_first_parameter(ical.ParameterKind.TZID_PARAMETER)
        if parameter:
            # The zone is the block's, named by its TZID; its offsets were
            # read above. Without an observance start libical converts with
            # none, so the local time is what is checked.
            tzid = parameter.get_tzid()
            return (t.as_ical_string(), tzid if tzid == zone_id else f"unknown {tzid}")
        text_ = t.as_ical_string()
        return (text_.rstrip("Z"), "UTC") if t.is_utc() else (text_, None)

    for name, p_kind in (("SUMMARY", ical.PropertyKind.SUMMARY_PROPERTY),
                         ("LOCATION", ical.PropertyKind.LOCATION_PROPERTY),
                         ("CATEGORIES", ical.PropertyKind.CATEGORIES_PROPERTY),
                         ("DESCRIPTION", ical.PropertyKind.DESCRIPTION_PROPERTY),
                         ("CLASS", ical.PropertyKind.CLASS_PROPERTY),
                         ("STATUS", ical.PropertyKind.STATUS_PROPERTY)):
        p = prop(p_kind)
        if p:
            got[name] = p.get_value_as_string()
    description = prop(ical.PropertyKind.DESCRIPTION_PROPERTY)
    if description and description.get_parameter_as_string("ENCODING") == "QUOTED-PRINTABLE":
        got["DESCRIPTION"] = decode_qp(got["DESCRIPTION"])
    for name, p_kind in (("DTSTART", ical.PropertyKind.DTSTART_PROPERTY),
                         ("DTEND", ical.PropertyKind.DTEND_PROPERTY),
                         ("DUE", ical.PropertyKind.DUE_PROPERTY),
                         ("COMPLETED", ical.PropertyKind.COMPLETED_PROPERTY),
                         ("DTSTAMP", ical.PropertyKind.DTSTAMP_PROPERTY)):
        if prop(p_kind):
            got[name] = when(prop(p_kind))
    if prop(ical.PropertyKind.PRIORITY_PROPERTY):
        got["PRIORITY"] = prop(ical.PropertyKind.PRIORITY_PROPERTY).get_priority()
    if prop(ical.PropertyKind.RRULE_PROPERTY):
        rule = prop(ical.PropertyKind.RRULE_PROPERTY).get_rrule()
        got["RRULE"] = rule_parts(rule.to_string())
        # Its text leaves out an interval of 1, the default.
        got["RRULE"].setdefault("INTERVAL", str(rule.get_interval()))
    attendees = []
    p = item.get_first_property(ical.PropertyKind.ATTENDEE_PROPERTY)
    while p:
        cn = p.get_first_parameter(ical.ParameterKind.CN_PARAMETER)
        attendees.append((cn.get_cn() if cn else None, p.get_attendee()))
        p = item.get_next_property(ical.PropertyKind.ATTENDEE_PROPERTY)
    if attendees:
        got["ATTENDEE"] = attendees
    alarm = item.get_first_component(ical.ComponentKind.VALARM_COMPONENT)
    if alarm:
        trigger = alarm.get_first_property(ical.PropertyKind.TRIGGER_PROPERTY)
        if trigger:
            got["TRIGGER"] = datetime.timedelta(
                seconds=trigger.get_trigger().get_duration().as_int())
        else:
            error = alarm.get_first_property(ical.PropertyKind.XLICERROR_PROPERTY)
            got["TRIGGER"] = error.get_xlicerror() if error else None
    return got


def read_icalendar(text, kind):
    import icalendar
    got = {}
    while join_soft_breaks(text) != text:
        text = join_soft_breaks(text)
    cal = icalendar.Calendar.from_ical(strip_zone(text))
    item = cal.walk("VEVENT" if kind == "appointment" else "VTODO")[0]
    for name in ("SUMMARY", "LOCATION", "DESCRIPTION", "CLASS", "STATUS"):
        if name in item:
            got[name] = str(item[name])
    if "DESCRIPTION" in item and item["DESCRIPTION"].params.get("ENCODING") == "QUOTED-PRINTABLE":
        got["DESCRIPTION"] = decode_qp(got["DESCRIPTION"])
    if "CATEGORIES" in item:
        got["CATEGORIES"] = ",".join(str(c) for c in item["CATEGORIES"].cats)
    for name in ("DTSTART", "DTEND", "DUE", "COMPLETED", "DTSTAMP"):
        if name in item:
            value = item[name]
            text_, zone = time_text(value.dt)
            got[name] = (text_, value.params.get("TZID", zone))
    if "PRIORITY" in item:
        got["PRIORITY"] = int(item["PRIORITY"])
    if "RRULE" in item:
        got["RRULE"] = rule_parts(item["RRULE"].to_ical().decode())
    if "ATTENDEE" in item:
        attendees = item["ATTENDEE"]
        attendees = attendees if isinstance(attendees, list) else [attendees]
        got["ATTENDEE"] = [(a.params.get("CN"), str(a)) for a in attendees]
    alarms = item.walk("VALARM")
    if alarms:
        trigger = alarms[0]["TRIGGER"].dt
        got["TRIGGER"] = time_text(trigger) if isinstance(trigger, datetime.datetime) else trigger
    return got


def read_vobject(text, kind):
    import vobject
    got = {}
    # Native values would build the zone, which needs an observance start.
    cal = vobject.readOne(text, allowQP=True, transform=False)
    item = cal.vevent if kind == "appointment" else cal.vtodo
    if hasattr(cal, "vtimezone"):
        std = cal.vtimezone.standard
        got["ZONE"] = (std.tzoffsetfrom.value, std.tzoffsetto.value, std.tzname.value)
    for name in ("SUMMARY", "LOCATION", "DESCRIPTION", "CLASS", "STATUS"):
        if name.lower() in item.contents:
            got[name] = item.contents[name.lower()][0].value
    if "categories" in item.contents:
        got["CATEGORIES"] = ",".join(item.categories.value)
    for name in ("DTSTART", "DTEND", "DUE", "COMPLETED", "DTSTAMP"):
        if name.lower() in item.contents:
            line = item.contents[name.lower()][0]
            tzid = line.params.get("TZID", [None])[0]
            value = line.value
            got[name] = (value.rstrip("Z"), "UTC" if value.endswith("Z") else tzid)
    if "priority" in item.contents:
        got["PRIORITY"] = int(item.priority.value)
    if "rrule" in item.contents:
        got["RRULE"] = rule_parts(item.rrule.value)
    if "attendee" in item.contents:
        got["ATTENDEE"] = [(a.params["CN"][0], a.value) for a in item.contents["attendee"]]
    if "valarm" in item.contents:
        trigger = item.valarm.trigger
        if re.fullmatch(r"\d{8}T\d{6}Z", trigger.value):
            got["TRIGGER"] = (trigger.value.rstrip("Z"), "UTC")
        else:
            got["TRIGGER"] = trigger.transformToNative().value
    return got


def expected_for(reader, name, want):
    """What this reader gives of a field, with its named limits."""
    want = dict(want)
    if reader == "python-icalendar":
        want.pop("ZONE", None)  # the block is taken out before reading
    if reader == "libical" and isinstance(want.get("TRIGGER"), tuple):
        want["TRIGGER"] = ("Can't parse as DURATION value in TRIGGER property. Removing entire "
                           "property: " + want["TRIGGER"][0] + "Z")
    return want


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    ulcsim = os.path.abspath(sys.argv[1])
    readers = {"libical": read_libical, "python-icalendar": read_icalendar,
               "python-vobject": read_vobject}
    missing = []
    try:
        import gi
        gi.require_version("ICalGLib", "3.0")
        from gi.repository import ICalGLib  # noqa: F401
    except (ImportError, ValueError):
        missing.append("libical (gir1.2-ical-3.0, python3-gi)")
    for module, package in (("icalendar", "python3-icalendar"), ("vobject", "python3-vobject")):
        try:
            __import__(module)
        except ImportError:
            missing.append(package)
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        return SKIPPED

    device = tempfile.mkdtemp(prefix="ulc-calendar-readback-")
    checks = Checks()
    try:
        for label, item in ITEMS.items():
            oid = run(ulcsim, device, "store", "add", item["kind"], *item["fields"]).split()[-1]
            command = "calendar" if item["kind"] == "appointment" else "task"
            run(ulcsim, device, *ZONE, command, "export", oid, "--out", "\\Temp\\item.vcs")
            with open(os.path.join(device, "files", "Temp", "item.vcs"), "rb") as f:
                raw = f.read()
            checks.equal(f"{label}: every line ends in CR LF",
                         raw.count(b"\n") == raw.count(b"\r\n"), True)
            text = raw.decode("utf-8")  # the text values are UTF-8, the rest ASCII
            # The zone block of a recurring item takes the first GUID.
            uid = UID if "RRULE" in item["want"] else TZID
            checks.equal(f"{label}: UID", f"\r\nUID:{uid}\r\n" in text, True)
            method = "REQUEST" if "ATTENDEE" in item["want"] else "PUBLISH"
            checks.equal(f"{label}: METHOD", f"\r\nMETHOD:{method}\r\n" in text, True)
            # A zone block exactly when the item recurs.
            checks.equal(f"{label}: VTIMEZONE", "BEGIN:VTIMEZONE" in text, "RRULE" in item["want"])
            for reader, read in readers.items():
                try:
                    got = read(text, item["kind"])
                except Exception as e:  # a reader that refuses the file fails the test
                    checks.equal(f"{label}: {reader} reads the file", repr(e), "no error")
                    continue
                want = expected_for(reader, label, item["want"])
                for field in sorted(set(want) | set(got)):
                    checks.equal(f"{label}: {reader}: {field}", got.get(field), want.get(field))
    finally:
        shutil.rmtree(device, ignore_errors=True)

    for failure in checks.failures:
        print("FAIL " + failure)
    print(f"{checks.count - len(checks.failures)} passed, {len(checks.failures)} failed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
