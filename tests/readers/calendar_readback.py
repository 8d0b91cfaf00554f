#!/usr/bin/env python3
"""Reads the vCalendar files that ulcsim writes back as a recipient's calendar
does, with one reader written elsewhere, and checks field by field that the
reader gets back what the store holds, or misreads it exactly as its entry in
LIMITS says: a misreading is recorded as known, with the value the reader
gives, so that any change in a reader's behaviour, better or worse, fails
the test until LIMITS is brought up to date.

    calendar_readback.py ULCSIM READER WORKDIR
    calendar_readback.py table [SOURCE-DIR]

READER is one of READERS. The files are handed over as they are on the
device, raw bytes, CR LF and all; nothing is joined, stripped or decoded
before the reader sees them. A recipient is taken to be in UTC (TZ=UTC), so
that what a reader does with a time it cannot place is the same everywhere.
KCalendarCore's small program is compiled here with the host's compiler and
no build flags, so it is native and uninstrumented in every build; ical.js
and node-ical come from tests/readers/node (npm ci there), sabre/vobject
from Debian's php-sabre-vobject. 'table' prints the reader-by-field table
that LIMITS makes and, given the source folder, checks its copy in
doc/calendar-readers.md.

Exit 0 when every check passes, 1 when one fails, 77 (skipped) when the
reader is not installed.
"""
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from contact_vcard_readers import SKIPPED, build  # noqa: E402

ZONE = ["--zone", "300,0,-60,11.1.0@02:00,3.2.0@02:00", "--zone-name", "Eastern Standard Time",
        "--clock", "2026-12-24T10:00", "--fixed-guids"]
TZID = "00000001-0000-4000-8000-000000000000"
UID = "00000001-0000-4000-8000-000000000001"

# The moment of export: the frozen clock, 10:00 Eastern standard time.
DTSTAMP = "20261224T150000Z"

# What is stored, and what a reader must give back of it. Times are moments
# in UTC ("...Z"; a zoned time is its moment in the zone of the file's block,
# whose one observance is standard time, -0500) or floating local times
# (no "Z"). Texts have their line breaks as LF. RRULE is the rule's parts.
ITEMS = {
    "plain appointment": {
        "kind": "appointment",
        "fields": ["Subject=Zahnarzt M\u00fcller", "Location=High Street 5", "Categories=Personal",
                   "Body=Bring the card\\nand the form", "Start=2027-03-05T09:30",
                   "End=2027-03-05T10:00", "BusyStatus=3", "Sensitivity=2"],
        "want": {"UID": TZID, "DTSTAMP": DTSTAMP, "SUMMARY": "Zahnarzt M\u00fcller",
                 "LOCATION": "High Street 5", "CATEGORIES": ["Personal"],
                 "DESCRIPTION": "Bring the card\nand the form",
                 "DTSTART": "20270305T143000Z", "DTEND": "20270305T150000Z",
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
        "want": {"UID": UID, "DTSTAMP": DTSTAMP, "SUMMARY": "Design review",
                 "LOCATION": "Board room", "CATEGORIES": ["Project"],
                 "DESCRIPTION": "Slides first.\nThen the demo.",
                 "DTSTART": "20270106T190000Z", "DTEND": "20270106T203000Z",
                 "RRULE": {"FREQ": "WEEKLY", "INTERVAL": "2", "BYDAY": "MO,WE",
                           "UNTIL": "20270630T040000Z", "WKST": "SU"},
                 "ATTENDEE": [["Ann Lee", "ann.lee@example.com"],
                              ["Bo Chen", "bo.chen@example.net"]],
                 "STATUS": "TENTATIVE", "CLASS": "PUBLIC", "PRIORITY": 5, "TRIGGER": "-PT15M"},
    },
    "open task": {
        "kind": "task",
        "fields": ["Subject=Send the report", "Categories=Work", "Body=Q4 figures",
                   "StartDate=2026-12-20", "DueDate=2026-12-31T17:00", "Importance=1",
                   "Sensitivity=0"],
        "want": {"UID": TZID, "DTSTAMP": DTSTAMP, "SUMMARY": "Send the report",
                 "CATEGORIES": ["Work"], "DESCRIPTION": "Q4 figures",
                 "DTSTART": "20261220T000000", "DUE": "20261231T170000",
                 "STATUS": "NEEDS-ACTION", "CLASS": "PUBLIC", "PRIORITY": 3},
    },
    "completed recurring task": {
        "kind": "task",
        "fields": ["Subject=Pay the rent", "Categories=Home", "Body=Standing order\\nor by hand",
                   "StartDate=2027-01-15T09:00", "DueDate=2027-01-15T17:00", "Complete=yes",
                   "DateCompleted=2027-01-14T18:30", "Importance=2", "Sensitivity=2",
                   "Reminder=2027-01-15T08:00", "Recurrence=monthly", "DayOfMonth=15",
                   "Count=10"],
        "want": {"UID": UID, "DTSTAMP": DTSTAMP, "SUMMARY": "Pay the rent",
                 "CATEGORIES": ["Home"], "DESCRIPTION": "Standing order\nor by hand",
                 "DTSTART": "20270115T140000Z", "DUE": "20270115T220000Z",
                 "COMPLETED": "20270114T233000Z",
                 "RRULE": {"FREQ": "MONTHLY", "INTERVAL": "1", "BYMONTHDAY": "15",
                           "COUNT": "10", "WKST": "SU"},
                 "STATUS": "COMPLETED", "CLASS": "PRIVATE", "PRIORITY": 1,
                 "TRIGGER": "20270115T130000Z"},
    },
    # Line breaks in the two lines without a quoted-printable marking, with
    # what iCalendar's text escape must mark around them; no soft break in
    # the file, so that a reader that refuses those still reads this one.
    "texts with breaks": {
        "kind": "appointment",
        "fields": ["Subject=Call", "Location=Flat 2\\nHigh St; 5, C:\\x", "Categories=Work,Home\\nX;Y",
                   "Body=Ring twice", "Start=2027-03-05T09:30", "End=2027-03-05T10:00",
                   "BusyStatus=0", "Sensitivity=0"],
        "want": {"UID": TZID, "DTSTAMP": DTSTAMP, "SUMMARY": "Call",
                 "LOCATION": "Flat 2\nHigh St; 5, C:\\x", "CATEGORIES": ["Work", "Home\nX;Y"],
                 "DESCRIPTION": "Ring twice",
                 "DTSTART": "20270305T143000Z", "DTEND": "20270305T150000Z",
                 "STATUS": "FREE", "CLASS": "PUBLIC", "PRIORITY": 5},
    },
}
FIELDS = ["UID", "DTSTAMP", "SUMMARY", "LOCATION", "CATEGORIES", "DESCRIPTION", "DTSTART",
          "DTEND", "DUE", "COMPLETED", "RRULE", "ATTENDEE", "STATUS", "CLASS", "PRIORITY",
          "TRIGGER"]
PLAIN, MEETING, TASK, RECURRING_TASK, BREAKS = ITEMS


# --- what a reader gives, in the form of ITEMS' "want" ---------------------

def utc_text(dt):
    """A datetime as a moment in UTC, or as floating local time when naive."""
    if dt.tzinfo is None:
        return dt.strftime("%Y%m%dT%H%M%S")
    return dt.astimezone(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")


def rule_parts(text):
    """A rule's text (with or without its "RRULE:") as its parts; a reader
    may leave out the default interval of 1."""
    text = text.strip()
    text = text[6:] if text.upper().startswith("RRULE:") else text
    parts = dict(part.split("=", 1) for part in text.split(";") if part)
    parts.setdefault("INTERVAL", "1")
    return parts


def minutes_text(seconds):
    return f"{'-' if seconds < 0 else ''}PT{abs(int(seconds)) // 60}M"


def normal(got):
    """A reader's fields in the compared form."""
    out = {}
    for name in FIELDS:
        if name not in got or got[name] is None or got[name] == "" or got[name] == []:
            continue
        value = got[name]
        if isinstance(value, str):
            value = value.replace("\r\n", "\n")
        if name == "CATEGORIES":
            value = [v.replace("\r\n", "\n") for v in value]
        elif name == "RRULE":
            value = rule_parts(value) if isinstance(value, str) else value
        elif name == "ATTENDEE":
            value = [[cn, re.sub(r"(?i)^mailto:", "", address)] for cn, address in value]
        elif name == "PRIORITY":
            value = int(value)
        out[name] = value
    return out


def read_libical(path):
    import gi
    gi.require_version("ICalGLib", "3.0")
    from gi.repository import ICalGLib as ical
    with open(path, "rb") as f:
        cal = ical.Component.new_from_string(f.read().decode("utf-8"))
    if cal is None:
        return {"file": "refused"}
    item = (cal.get_first_component(ical.ComponentKind.VEVENT_COMPONENT) or
            cal.get_first_component(ical.ComponentKind.VTODO_COMPONENT))
    if item is None:
        return {"file": "refused"}
    utc = ical.Timezone.get_utc_timezone()

    def when(p):
        t = p.get_value().get_datetime() if p.get_value() else None
        if t is None or t.is_null_time():
            return None
        tzid = p.get_first_parameter(ical.ParameterKind.TZID_PARAMETER)
        if tzid:
            # The zone of the file's block of that TZID, as a calendar that
            # imports the file finds it.
            zone = cal.get_timezone(tzid.get_tzid())
            if zone is None:
                return "unknown zone " + tzid.get_tzid()
            t = t.clone()
            t.set_timezone(zone)
            t.convert_to_zone_inplace(utc)
            return t.as_ical_string() + ("" if t.as_ical_string().endswith("Z") else "Z")
        return t.as_ical_string()

    got = {}
    k = ical.PropertyKind
    # The texts through their own getters, which undo the text escape.
    for name, kind, getter in (("UID", k.UID_PROPERTY, "get_uid"),
                               ("SUMMARY", k.SUMMARY_PROPERTY, "get_summary"),
                               ("LOCATION", k.LOCATION_PROPERTY, "get_location"),
                               ("DESCRIPTION", k.DESCRIPTION_PROPERTY, "get_description")):
        p = item.get_first_property(kind)
        if p:
            got[name] = getattr(p, getter)()
    for name, kind in (("CLASS", k.CLASS_PROPERTY), ("STATUS", k.STATUS_PROPERTY)):
        p = item.get_first_property(kind)
        if p:
            got[name] = p.get_value_as_string()
    categories = []
    p = item.get_first_property(k.CATEGORIES_PROPERTY)
    while p:
        categories.append(p.get_categories())
        p = item.get_next_property(k.CATEGORIES_PROPERTY)
    got["CATEGORIES"] = categories
    for name, kind in (("DTSTART", k.DTSTART_PROPERTY), ("DTEND", k.DTEND_PROPERTY),
                       ("DUE", k.DUE_PROPERTY), ("COMPLETED", k.COMPLETED_PROPERTY),
                       ("DTSTAMP", k.DTSTAMP_PROPERTY)):
        p = item.get_first_property(kind)
        if p:
            got[name] = when(p)
    p = item.get_first_property(k.PRIORITY_PROPERTY)
    if p:
        got["PRIORITY"] = p.get_priority()
    p = item.get_first_property(k.RRULE_PROPERTY)
    if p:
        got["RRULE"] = p.get_rrule().to_string()
    attendees = []
    p = item.get_first_property(k.ATTENDEE_PROPERTY)
    while p:
        cn = p.get_first_parameter(ical.ParameterKind.CN_PARAMETER)
        attendees.append([cn.get_cn() if cn else None, p.get_attendee()])
        p = item.get_next_property(k.ATTENDEE_PROPERTY)
    got["ATTENDEE"] = attendees
    alarm = item.get_first_component(ical.ComponentKind.VALARM_COMPONENT)
    if alarm:
        p = alarm.get_first_property(k.TRIGGER_PROPERTY)
        if p is None:
            got["TRIGGER"] = "dropped"
        else:
            trigger = p.get_trigger()
            if trigger.get_time() and not trigger.get_time().is_null_time():
                got["TRIGGER"] = trigger.get_time().as_ical_string()
            else:
                got["TRIGGER"] = minutes_text(trigger.get_duration().as_int())
    return got


def read_libecal(path):
    import gi
    gi.require_version("ECal", "2.0")
    gi.require_version("ICalGLib", "3.0")
    from gi.repository import ECal
    from gi.repository import ICalGLib as ical
    with open(path, "rb") as f:
        cal = ECal.util_parse_ics_string(f.read().decode("utf-8"))
    if cal is None:
        return {"file": "refused"}
    inner = (cal.get_first_component(ical.ComponentKind.VEVENT_COMPONENT) or
             cal.get_first_component(ical.ComponentKind.VTODO_COMPONENT))
    comp = ECal.Component.new_from_icalcomponent(inner.clone()) if inner else None
    if comp is None:
        return {"file": "refused"}
    utc = ical.Timezone.get_utc_timezone()

    def when(cdt):
        if cdt is None or cdt.get_value() is None:
            return None
        t = cdt.get_value().clone()
        tzid = cdt.get_tzid()
        if tzid and tzid != "UTC":
            zone = cal.get_timezone(tzid)
            if zone is None:
                return "unknown zone " + tzid
            t.set_timezone(zone)
            t.convert_to_zone_inplace(utc)
        elif tzid == "UTC":
            t.set_timezone(utc)
        text = t.as_ical_string()
        return text + "Z" if tzid and not text.endswith("Z") else text

    def text(t):
        return t.get_value() if t else None

    got = {"UID": comp.get_uid(), "SUMMARY": text(comp.get_summary()),
           "LOCATION": comp.get_location(),
           "DESCRIPTION": text(comp.get_descriptions()[0]) if comp.get_descriptions() else None,
           "CATEGORIES": comp.get_categories_list() or []}
    classes = {ECal.ComponentClassification.PUBLIC: "PUBLIC",
               ECal.ComponentClassification.PRIVATE: "PRIVATE",
               ECal.ComponentClassification.CONFIDENTIAL: "CONFIDENTIAL"}
    got["CLASS"] = classes.get(comp.get_classification())
    status = inner.get_first_property(ical.PropertyKind.STATUS_PROPERTY)
    got["STATUS"] = status.get_value_as_string() if status else None
    got["PRIORITY"] = comp.get_priority()
    got["DTSTART"] = when(comp.get_dtstart())
    if comp.get_vtype() == ECal.ComponentVType.EVENT:
        got["DTEND"] = when(comp.get_dtend())
    else:
        got["DUE"] = when(comp.get_due())
    completed = comp.get_completed()
    if completed:
        got["COMPLETED"] = completed.as_ical_string()
    stamp = comp.get_dtstamp()
    if stamp:
        got["DTSTAMP"] = stamp.as_ical_string()
    rules = comp.get_rrules()
    if rules:
        got["RRULE"] = rules[0].to_string()
    got["ATTENDEE"] = [[a.get_cn(), a.get_value()] for a in comp.get_attendees()]
    alarms = comp.get_all_alarms()
    if alarms:
        trigger = alarms[0].get_trigger()
        if trigger is None or trigger.get_kind() == ECal.ComponentAlarmTriggerKind.NONE:
            got["TRIGGER"] = "dropped"
        elif trigger.get_kind() == ECal.ComponentAlarmTriggerKind.ABSOLUTE:
            got["TRIGGER"] = trigger.get_absolute_time().as_ical_string()
        else:
            got["TRIGGER"] = minutes_text(trigger.get_duration().as_int())
    return got


def read_icalendar(path):
    import icalendar
    with open(path, "rb") as f:
        data = f.read()
    try:
        cal = icalendar.Calendar.from_ical(data)
        items = cal.walk("VEVENT") + cal.walk("VTODO")
    except Exception as e:  # the reader refuses the file
        return {"file": "refused", "error": repr(e)}
    item = items[0]
    got = {}
    for name in ("UID", "SUMMARY", "LOCATION", "DESCRIPTION", "CLASS", "STATUS"):
        if name in item:
            got[name] = str(item[name])
    if "CATEGORIES" in item:
        got["CATEGORIES"] = [str(c) for c in item["CATEGORIES"].cats]
    for name in ("DTSTART", "DTEND", "DUE", "COMPLETED", "DTSTAMP"):
        if name in item:
            got[name] = utc_text(item[name].dt)
    if "PRIORITY" in item:
        got["PRIORITY"] = int(item["PRIORITY"])
    if "RRULE" in item:
        got["RRULE"] = item["RRULE"].to_ical().decode()
    if "ATTENDEE" in item:
        attendees = item["ATTENDEE"]
        attendees = attendees if isinstance(attendees, list) else [attendees]
        got["ATTENDEE"] = [[a.params.get("CN"), str(a)] for a in attendees]
    alarms = item.walk("VALARM")
    if alarms:
        trigger = alarms[0]["TRIGGER"].dt
        got["TRIGGER"] = (utc_text(trigger) if isinstance(trigger, datetime.datetime)
                          else minutes_text(trigger.total_seconds()))
    return got


def read_vobject(path):
    import vobject
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    try:
        # With quoted-printable reading enabled; native values, as a
        # calendar takes them.
        cal = vobject.readOne(text, allowQP=True)
    except Exception as e:  # the reader refuses the file
        return {"file": "refused", "error": repr(e)}
    item = cal.vevent if "vevent" in cal.contents else cal.vtodo
    got = {}
    for name in ("UID", "SUMMARY", "LOCATION", "DESCRIPTION", "CLASS", "STATUS", "PRIORITY"):
        if name.lower() in item.contents:
            got[name] = item.contents[name.lower()][0].value
    if "categories" in item.contents:
        got["CATEGORIES"] = item.categories.value
    for name in ("DTSTART", "DTEND", "DUE", "COMPLETED", "DTSTAMP"):
        if name.lower() in item.contents:
            value = item.contents[name.lower()][0].value
            got[name] = utc_text(value) if isinstance(value, datetime.datetime) else str(value)
    if "rrule" in item.contents:
        got["RRULE"] = item.rrule.value
    if "attendee" in item.contents:
        got["ATTENDEE"] = [[a.params.get("CN", [None])[0], a.value]
                           for a in item.contents["attendee"]]
    if "valarm" in item.contents:
        trigger = item.valarm.trigger.value
        got["TRIGGER"] = (utc_text(trigger) if isinstance(trigger, datetime.datetime)
                          else minutes_text(trigger.total_seconds()))
    return got


def run_program(command, paths):
    done = subprocess.run(command + paths, capture_output=True, env=reader_env())
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{done.stderr.decode(errors='replace')}")
    return json.loads(done.stdout)


def reader_env():
    env = {k: v for k, v in os.environ.items() if not k.startswith(("ASAN", "UBSAN", "LSAN"))}
    env["TZ"] = "UTC"
    return env


def build_kcal(work):
    """The KCalendarCore reader, compiled into WORKDIR as the vCard readers'
    programs are."""
    qt = subprocess.run(["pkg-config", "--cflags", "--libs", "Qt5Gui", "Qt5Core"],
                        capture_output=True, text=True)
    if qt.returncode != 0:
        sys.exit("pkg-config does not find Qt5 (qtbase5-dev): " + qt.stderr)
    return build(work, "calendar_kcal",
                 ["c++", "-std=c++17", "-fPIC", "-O1", "-w", "-I/usr/include/KF5/KCalendarCore",
                  os.path.join(HERE, "calendar_kcal.cpp"), "-lKF5CalendarCore"] + qt.stdout.split())


def in_process(read):
    def many(paths, work):
        return [read(p) for p in paths]
    return many


# Each reader: (what it needs, as a check and the packages to name when it
# fails; a function from the files' paths and WORKDIR to what it took of
# each file).
def python_module(*modules):
    def check():
        try:
            for module in modules:
                if ":" in module:
                    import gi
                    name, version = module.split(":")
                    gi.require_version(name, version)
                    __import__("gi.repository." + name)
                else:
                    __import__(module)
            return True
        except (ImportError, ValueError):
            return False
    return check


def node_module(name):
    def check():
        return (shutil.which("node") is not None and
                os.path.isdir(os.path.join(HERE, "node", "node_modules", name)))
    return check


def node_reader(name):
    def many(paths, work):
        return run_program(["node", os.path.join(HERE, "calendar_js.mjs"), name], paths)
    return many


READERS = {
    "libical": (python_module("ICalGLib:3.0"), "gir1.2-ical-3.0 and python3-gi",
                in_process(read_libical)),
    "libecal": (python_module("ECal:2.0"), "gir1.2-ecal-2.0 and python3-gi",
                in_process(read_libecal)),
    "kcalendarcore": (lambda: os.path.exists("/usr/include/KF5/KCalendarCore/KCalendarCore/ICalFormat"),
                      "libkf5calendarcore-dev",
                      lambda paths, work: run_program([build_kcal(work)], paths)),
    "python-icalendar": (python_module("icalendar"), "python3-icalendar",
                         in_process(read_icalendar)),
    "python-vobject": (python_module("vobject"), "python3-vobject", in_process(read_vobject)),
    "ical.js": (node_module("ical.js"), "nodejs and tests/readers/node's ical.js",
                node_reader("ical.js")),
    "node-ical": (node_module("node-ical"), "nodejs and tests/readers/node's node-ical",
                  node_reader("node-ical")),
    "sabre-vobject": (lambda: shutil.which("php") is not None and
                      os.path.exists("/usr/share/php/Sabre/VObject/includes.php"),
                      "php-cli and php-sabre-vobject",
                      lambda paths, work: run_program(
                          ["php", os.path.join(HERE, "calendar_sabre.php")], paths)),
}

# --- what each reader gets wrong ------------------------------------------
# Per reader and field: the reason shown in the table, and per item the exact
# value the reader gives instead of the stored one ("file": the reader
# refuses the whole file). A reader that reads a field right where LIMITS says
# it misreads it fails the test as surely as a new misreading does.
QP_SOFT_BREAK = ("refuses the file: the line after a quoted-printable soft break"
                 " (DESCRIPTION, SUMMARY) is no property line")
QP_NOT_DECODED = ("takes no quoted-printable: the text up to the first soft break, still"
                  " encoded; the rest is lost")
NO_ZONE_START = "refuses the file: its zone builder needs a DTSTART in the zone's observance"
NO_OFFSET = ("reads a zoned time at offset 0, as UTC: the zone's observance has no DTSTART,"
             " so none of its offsets applies")
TEXT_ESCAPE_KEPT = "leaves part of the text escape in place"
QP_ITEMS = (PLAIN, MEETING, RECURRING_TASK)
REFUSED_QP = {label: "refused" for label in QP_ITEMS}
REFUSED_ZONE = {MEETING: "refused", RECURRING_TASK: "refused"}
QP_PREFIX = {PLAIN: "Bring the card=0D=0A=", MEETING: "Slides first.=0D=0A=",
             RECURRING_TASK: "Standing order=0D=0A="}
ZONED_AS_UTC = {"DTSTART": (NO_OFFSET, {MEETING: "20270106T140000Z"}),
                "DTEND": (NO_OFFSET, {MEETING: "20270106T153000Z"})}
LIBICAL = {
    "DESCRIPTION": (QP_NOT_DECODED, QP_PREFIX),
    **ZONED_AS_UTC,
    "TRIGGER": ("drops an absolute TRIGGER without VALUE=DATE-TIME (an X-LIC-ERROR in its place)",
                {RECURRING_TASK: "dropped"}),
}
LIMITS = {
    "libical": LIBICAL,
    # Evolution's calendar reads through libical, and so reads as it does.
    "libecal": LIBICAL,
    "kcalendarcore": {
        "DTSTAMP": ("not kept: its model has no DTSTAMP", {label: None for label in ITEMS}),
        "DESCRIPTION": (QP_NOT_DECODED, QP_PREFIX),
        "DTSTART": (NO_OFFSET + "; a completed recurring to-do starts at its next occurrence",
                    {MEETING: "20270106T140000Z", RECURRING_TASK: "20270215T140000Z"}),
        "DTEND": ZONED_AS_UTC["DTEND"],
        "COMPLETED": ("a completed recurring to-do is read as its next, open occurrence",
                      {RECURRING_TASK: None}),
        "STATUS": ("a completed recurring to-do is read as its next, open occurrence",
                   {RECURRING_TASK: None}),
        "TRIGGER": ("an absolute TRIGGER without VALUE=DATE-TIME is read as no offset",
                    {RECURRING_TASK: "PT0M"}),
    },
    "python-icalendar": {
        "file": (NO_ZONE_START, REFUSED_ZONE),
        "DESCRIPTION": (QP_NOT_DECODED, {PLAIN: QP_PREFIX[PLAIN]}),
    },
    "python-vobject": {"file": (NO_ZONE_START, REFUSED_ZONE)},
    "ical.js": {"file": (QP_SOFT_BREAK, REFUSED_QP)},
    "node-ical": {
        "CATEGORIES": (TEXT_ESCAPE_KEPT + " (\\n, \\;) in CATEGORIES",
                       {BREAKS: ["Work", "Home\\nX\\;Y"]}),
        "DESCRIPTION": (QP_NOT_DECODED, QP_PREFIX),
        "DTSTART": ("reads a time in the file's own zone as UTC", {MEETING: "20270106T140000Z"}),
        "DTEND": ("reads a time in the file's own zone as UTC", {MEETING: "20270106T153000Z"}),
    },
    "sabre-vobject": {
        "file": (QP_SOFT_BREAK, REFUSED_QP),
        "LOCATION": (TEXT_ESCAPE_KEPT + " (\\; and \\,)",
                     {BREAKS: "Flat 2\nHigh St\\; 5\\, C:\\x"}),
        "CATEGORIES": (TEXT_ESCAPE_KEPT + " (\\;)", {BREAKS: ["Work", "Home\nX\\;Y"]}),
    },
}


# --- the run -------------------------------------------------------------

def run_sim(ulcsim, device, *args):
    done = subprocess.run([*ulcsim, "--device", device, *args], capture_output=True)
    if done.returncode != 0:
        sys.exit(f"ulcsim {' '.join(args)} failed ({done.returncode}):\n"
                 f"{done.stdout.decode(errors='replace')}{done.stderr.decode(errors='replace')}")
    return done.stdout.decode("utf-8")


class Checks:
    def __init__(self):
        self.failures = []

    def equal(self, what, got, want):
        if got != want:
            self.failures.append(f"{what}: got {got!r}, want {want!r}")


def export_items(ulcsim, work, checks):
    """Exports every item into WORKDIR; their paths, by label. Checks what the
    format fixes of each file on the way."""
    device = tempfile.mkdtemp(prefix="device-", dir=work)
    paths = {}
    try:
        for n, (label, item) in enumerate(ITEMS.items()):
            oid = run_sim(ulcsim, device, "store", "add", item["kind"], *item["fields"]).split()[-1]
            command = "calendar" if item["kind"] == "appointment" else "task"
            run_sim(ulcsim, device, *ZONE, command, "export", oid, "--out", "\\Temp\\item.vcs")
            with open(os.path.join(device, "files", "Temp", "item.vcs"), "rb") as f:
                raw = f.read()
            checks.equal(f"{label}: every line ends in CR LF",
                         raw.count(b"\n") == raw.count(b"\r\n"), True)
            text = raw.decode("utf-8")  # the text values are UTF-8, the rest ASCII
            recurring = "RRULE" in item["want"]
            # The zone block of a recurring item takes the first GUID.
            checks.equal(f"{label}: UID", f"\r\nUID:{UID if recurring else TZID}\r\n" in text, True)
            method = "REQUEST" if "ATTENDEE" in item["want"] else "PUBLISH"
            checks.equal(f"{label}: METHOD", f"\r\nMETHOD:{method}\r\n" in text, True)
            # A zone block exactly when the item recurs.
            checks.equal(f"{label}: VTIMEZONE", "BEGIN:VTIMEZONE" in text, recurring)
            path = os.path.join(work, f"item{n}.vcs")
            with open(path, "wb") as f:
                f.write(raw)
            paths[label] = path
    finally:
        shutil.rmtree(device, ignore_errors=True)
    return paths


def misreadings(got, want):
    """{field: value the reader gives} where it differs from the stored one."""
    if got.get("file") == "refused":
        return {"file": "refused"}
    got = normal(got)
    return {f: got.get(f) for f in FIELDS if got.get(f) != want.get(f)}


def reader_main(ulcsim, reader, work):
    if reader not in READERS:
        sys.exit(f"unknown reader {reader}; one of {', '.join(READERS)}")
    installed, packages, read = READERS[reader]
    if not installed():
        print(f"SKIPPED: {packages} not installed ('bash scripts/install-deps.sh test' "
              "installs them)")
        return SKIPPED
    os.environ["TZ"] = "UTC"
    if hasattr(__import__("time"), "tzset"):
        __import__("time").tzset()
    os.makedirs(work, exist_ok=True)
    checks = Checks()
    scratch = tempfile.mkdtemp(prefix=f"calendar-{reader}-", dir=work)
    try:
        paths = export_items(ulcsim, scratch, checks)
        results = read(list(paths.values()), work)
        seen = {}
        for label, got in zip(paths, results):
            for field, value in misreadings(got, ITEMS[label]["want"]).items():
                seen.setdefault(field, {})[label] = value
                if field == "file" and "error" in got:
                    print(f"{label}: {reader} refuses the file: {got['error']}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    limits = LIMITS[reader]
    for field in ["file"] + FIELDS:
        known = limits.get(field, (None, {}))[1]
        for label in ITEMS:
            got = seen.get(field, {}).get(label, "<read right>")
            want = known.get(label, "<read right>")
            if got != want:
                checks.failures.append(f"{reader}: {field} of {label}: gives {got!r}; LIMITS "
                                       f"{'has ' + repr(want) if label in known else 'has nothing'}")
    for field in ["file"] + FIELDS:
        print(f"{field:12} {cell(reader, field)}")
    for failure in checks.failures:
        print("FAILED " + failure)
    checked = len(ITEMS) * (len(FIELDS) + 1)
    print(f"{checked - len(checks.failures)} passed, {len(checks.failures)} failed")
    return 1 if checks.failures else 0


def cell(reader, field):
    limit = LIMITS[reader].get(field)
    return "yes" if not limit else "no: " + limit[0]


def table_main(source=None):
    """Prints the reader-by-field table; with SOURCE-DIR, also fails when the
    copy in doc/calendar-readers.md differs from it."""
    lines = ["| field | " + " | ".join(READERS) + " |", "|---|" + "---|" * len(READERS)]
    for field in ["file"] + FIELDS:
        lines.append(f"| {field} | " + " | ".join(cell(r, field) for r in READERS) + " |")
    table = "\n".join(lines) + "\n"
    print(table, end="")
    if source is None:
        return 0
    doc = os.path.join(source, "doc", "calendar-readers.md")
    with open(doc) as f:
        text = f.read()
    begin, end = "<!-- table: made by the readers tests -->\n", "<!-- end of table -->"
    if begin not in text or end not in text:
        print(f"FAILED {doc} has no table markers")
        return 1
    if text[text.index(begin) + len(begin):text.index(end)] != table:
        print(f"FAILED {doc} is out of date: its table is not the one above")
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) in (2, 3) and sys.argv[1] == "table":
        sys.exit(table_main(*sys.argv[2:]))
    if len(sys.argv) >= 4:
        # The simulator of the build, behind its emulator in a cross build.
        ulcsim = [*os.environ.get("ULC_EMULATOR", "").split(), os.path.abspath(sys.argv[1])]
        sys.exit(reader_main(ulcsim, sys.argv[2], sys.argv[3]))
    sys.exit(__doc__)
