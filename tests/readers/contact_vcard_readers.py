#!/usr/bin/env python3
"""Reads the contact vCards that ulcsim writes back with four vCard readers
and checks, property by property, that each reader gets back what the store
holds (after quoted-printable decoding), or fails exactly as its entry in
LIMITS says. Each run writes the reader's column of the reader-by-property
table; 'table' joins the columns and compares them with doc/vcard-readers.md.

    contact_vcard_readers.py ULCSIM READER WORKDIR
    contact_vcard_readers.py table WORKDIR SOURCE-DIR

READER is vobject (python3-vobject), libicalvcal (libical's Versit parser,
through tests/readers/vcard_vcc.c), evcard (Evolution's EVCard, through
python3-gi) or kcontacts (KDE's KContacts, through vcard_kcontacts.cpp).
The two small programs are compiled here with the host's own compiler and
no build flags, so they are native and uninstrumented in every build.

Exit 0 when every check passes, 1 when one fails, 77 (skipped) when the
reader's package is not installed.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from contact_vcard_vobject import SKIPPED, added_oid, label, run  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
READERS = ["vobject", "libicalvcal", "evcard", "kcontacts"]
TITLES = {"vobject": "python3-vobject", "libicalvcal": "libicalvcal (Versit)",
          "evcard": "EVCard (libebook-contacts)", "kcontacts": "KContacts"}
STRUCTURED = ("N", "ADR", "ORG")

# The rows of the table: every property the contact export writes, as it
# writes them; a reader's results are filed by key() of the row.
ROWS = ["N", "FN", "NICKNAME", "ORG", "DEPT", "TITLE", "NOTE",
        "TEL;PREF;WORK", "TEL;WORK", "TEL;PREF;HOME", "TEL;HOME", "TEL;CELL", "TEL;CAR",
        "TEL;PAGER", "TEL;RADIO", "TEL;WORK;FAX", "TEL;HOME;FAX",
        "X-MICROSOFT-ASST_TEL", "X-MICROSOFT-ASSISTANT", "X-MICROSOFT-OFFICELOC",
        "ADR;WORK", "LABEL;WORK", "ADR;HOME", "LABEL;HOME", "ADR;POSTAL", "LABEL;POSTAL",
        "URL", "BDAY", "ANNIVERSARY", "SPOUSE", "CHILDREN", "CATEGORIES",
        "EMAIL;PREF", "EMAIL;HOME", "EMAIL;WORK", "EMAIL;IM", "TEL;COMPANY", "REV",
        "SOUND", "PHOTO"]
MEDIA = ("SOUND", "PHOTO")


def key(name, params):
    skip = {"ENCODING", "CHARSET", "QUOTED-PRINTABLE"}
    ps = sorted({p.upper() for p in params if p and p.upper() not in skip})
    return ";".join([name.upper()] + ps)


def normal(k, v):
    """Structured values lose their trailing empty parts (the writer drops
    them, some readers fill them in)."""
    if isinstance(v, list) and k.split(";")[0] in STRUCTURED:
        v = list(v)
        while v and v[-1] == "":
            v.pop()
    return v


# --- the cards -------------------------------------------------------------

# Plain ASCII, every field set, a ring tone and a picture.
ANN = {
    "FirstName": "Ann", "MiddleName": "May", "LastName": "Lee", "Title": "Dr.",
    "Suffix": "PhD", "FileAs": "Ann Lee", "Nickname": "Annie", "CompanyName": "Corvane Ltd",
    "Department": "Research", "JobTitle": "Engineer", "OfficeLocation": "Building 4",
    "BusinessTelephoneNumber": "+44 20 7946 0001", "Business2TelephoneNumber": "+44 20 7946 0002",
    "HomeTelephoneNumber": "+44 113 496 0003", "Home2TelephoneNumber": "+44 113 496 0004",
    "MobileTelephoneNumber": "+44 7700 900005", "CarTelephoneNumber": "+44 7700 900006",
    "PagerNumber": "+44 7700 900007", "RadioTelephoneNumber": "+44 7700 900008",
    "BusinessFaxNumber": "+44 20 7946 0009", "HomeFaxNumber": "+44 113 496 0010",
    "AssistantName": "Dee", "AssistantTelephoneNumber": "+44 20 7946 0011",
    "CompanyTelephoneNumber": "+44 20 7946 0012",
    "Email1Address": "ann@example.com", "Email2Address": "ann@home.example",
    "Email3Address": "ann@work.example", "IM1Address": "ann@im.example",
    "IM2Address": "ann2@im.example", "IM3Address": "ann3@im.example",
    "WebPage": "http://example.com/ann",
    "BusinessAddressStreet": "1 Dock Road", "BusinessAddressCity": "London",
    "BusinessAddressState": "Greater London", "BusinessAddressPostalCode": "E16 2AA",
    "BusinessAddressCountry": "United Kingdom",
    "HomeAddressStreet": "2 Elm Street", "HomeAddressCity": "Leeds", "HomeAddressState": "WY",
    "HomeAddressPostalCode": "LS1 4AP", "HomeAddressCountry": "England",
    "OtherAddressStreet": "3 Rue Haute", "OtherAddressCity": "Liege",
    "OtherAddressState": "Wallonia", "OtherAddressPostalCode": "4000",
    "OtherAddressCountry": "Belgium",
    "Birthday": "1980-02-15", "Anniversary": "2005-06-18", "Spouse": "Sam",
    "Children": "Kim and Lou", "Categories": "Business",
    "Body": "Met at the MMS workshop.\r\nPrefers e-mail.",
}
# What users type: Windows-1252 letters, a ";" inside parts of N, ORG and
# ADR, commas, line breaks in values that are not notes (a lone LF among
# them, with a vCard's END and BEGIN after it), and "=" that quoted-printable
# would decode.
CLEO = dict(ANN)
CLEO.update({
    "FirstName": "Cl\u00e9o", "MiddleName": "\u00dc;Mid", "LastName": "Okafor",
    "FileAs": "Okafor, Cl\u00e9o", "CompanyName": "Tavi;Works;", "Department": "Sales",
    "JobTitle": "Lead\r\nBuyer", "Spouse": "Kai\nEND:VCARD\nBEGIN:VCARD\nN:Evil",
    "Children": "Ola, Ben", "BusinessAddressStreet": "Flat 2; 3 Quay",
    "HomeAddressStreet": "4 M\u00fchlenweg", "HomeAddressCity": "K\u00f6ln",
    "Body": "Total = 5 \u20ac\r\nX=20 a=41b =3D\r\nends in =",
})
CLEO.pop("RingTone", None)


def expected(f, rev):
    e = {}

    def put(k, v):
        e.setdefault(key(k.split(";")[0], k.split(";")[1:]), []).append(v)

    put("N", [f["LastName"], f["FirstName"], f["MiddleName"], f["Title"], f["Suffix"]])
    for k, name in (("FN", "FileAs"), ("NICKNAME", "Nickname"), ("DEPT", "Department"),
                    ("TITLE", "JobTitle"), ("NOTE", "Body"), ("URL", "WebPage"),
                    ("SPOUSE", "Spouse"), ("CHILDREN", "Children"),
                    ("CATEGORIES", "Categories"), ("X-MICROSOFT-ASST_TEL", "AssistantTelephoneNumber"),
                    ("X-MICROSOFT-ASSISTANT", "AssistantName"),
                    ("X-MICROSOFT-OFFICELOC", "OfficeLocation"),
                    ("TEL;PREF;WORK", "BusinessTelephoneNumber"),
                    ("TEL;WORK", "Business2TelephoneNumber"),
                    ("TEL;PREF;HOME", "HomeTelephoneNumber"), ("TEL;HOME", "Home2TelephoneNumber"),
                    ("TEL;CELL", "MobileTelephoneNumber"), ("TEL;CAR", "CarTelephoneNumber"),
                    ("TEL;PAGER", "PagerNumber"), ("TEL;RADIO", "RadioTelephoneNumber"),
                    ("TEL;WORK;FAX", "BusinessFaxNumber"), ("TEL;HOME;FAX", "HomeFaxNumber"),
                    ("EMAIL;PREF", "Email1Address"), ("EMAIL;HOME", "Email2Address"),
                    ("EMAIL;WORK", "Email3Address"), ("EMAIL;IM", "IM1Address"),
                    ("EMAIL;IM", "IM2Address"), ("EMAIL;IM", "IM3Address"),
                    ("TEL;COMPANY", "CompanyTelephoneNumber")):
        put(k, f[name])
    put("ORG", [f["CompanyName"].rstrip(";")])
    put("ORG", ["", f["Department"]])
    for kind, prefix in (("WORK", "Business"), ("HOME", "Home"), ("POSTAL", "Other")):
        office = f["OfficeLocation"] if kind == "WORK" else ""
        parts = [f[prefix + "Address" + p] for p in ("Street", "City", "State", "PostalCode",
                                                      "Country")]
        put("ADR;" + kind, ["", office] + parts)
        put("LABEL;" + kind, label(";" + office + ";", *parts))
    for k, name in (("BDAY", "Birthday"), ("ANNIVERSARY", "Anniversary")):
        put(k, f[name].replace("-", ""))
    put("REV", rev)
    return e


def make_cards(ulcsim, work):
    """Adds the two contacts on a fresh device and exports them. Returns
    {card name: (file bytes, bytes without the raw media lines)} and the
    expected values and media bytes."""
    device = tempfile.mkdtemp(prefix="ulc-readers-", dir=work)
    files = os.path.join(device, "files")
    run(ulcsim, device, "store", "list")  # makes the device
    tone = b"RIFF\r\nEND:VCARD\r\n=0D=0A\n\x00\xff"
    picture = b"\x89PNG\r\n\x1a\nPHOTO:\r\n\x00"
    with open(os.path.join(files, "Temp", "tone.wav"), "wb") as out:
        out.write(tone)
    picture_file = os.path.join(device, "picture.png")
    with open(picture_file, "wb") as out:
        out.write(picture)
    cards = {}
    for who, fields in (("Ann", ANN), ("Cleo", CLEO)):
        extra = {"RingTone": "\\Temp\\tone.wav", "Picture": picture_file} if who == "Ann" else {}
        args = [f"{k}={v.replace(chr(13) + chr(10), chr(92) + 'n')}"
                for k, v in {**fields, **extra}.items()]
        oid = added_oid(run(ulcsim, device, "store", "add", "contact", *args))
        run(ulcsim, device, "contact", "export", oid, "--out", f"\\Temp\\{who}.vcf")
        with open(os.path.join(files, "Temp", f"{who}.vcf"), "rb") as f:
            raw = f.read()
        text = raw
        for name, content in ((b"SOUND", tone), (b"PHOTO", picture)):
            text = text.replace(name + b":" + content + b"\r\n", b"", 1)
        rev = [line[4:].decode() for line in text.split(b"\r\n") if line.startswith(b"REV:")]
        want = expected(fields, rev[0] if rev else "")
        if extra:
            want["SOUND"], want["PHOTO"] = [tone.hex()], [picture.hex()]
        path = os.path.join(work, f"{who}-text.vcf")
        with open(path, "wb") as out:
            out.write(text)
        full = os.path.join(work, f"{who}.vcf")
        with open(full, "wb") as out:
            out.write(raw)
        cards[who] = (full, path, want)
    return cards


# --- the readers -----------------------------------------------------------
# Each gives, for one file, {key: [value, ...]} of its first card, or None
# when it refuses the file.

def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def read_vobject(path):
    import vobject
    try:
        card = vobject.readOne(file_bytes(path).decode("cp1252"), allowQP=True)
    except Exception:  # vobject refuses the file
        return None
    got = {}
    for items in card.contents.values():
        for c in items:
            v = c.value
            if c.name == "N":
                v = [v.family, v.given, v.additional, v.prefix, v.suffix]
            elif c.name == "ADR":
                v = [v.box, v.extended, v.street, v.city, v.region, v.code, v.country]
            elif isinstance(v, list) and c.name != "ORG":
                v = ",".join(v)
            elif isinstance(v, bytes):
                v = v.hex()
            v = [" ".join(p) if isinstance(p, list) else p for p in v] if isinstance(v, list) else v
            got.setdefault(key(c.name, c.singletonparams), []).append(v)
    return got


def read_evcard(path):
    import gi
    gi.require_version("EBookContacts", "1.2")
    from gi.repository import EBookContacts
    # A GLib program hands EVCard the file as UTF-8; the Windows-1252 bytes
    # that are not UTF-8 become U+FFFD.
    card = EBookContacts.VCard.new_from_string(file_bytes(path).decode("utf-8", "replace"))
    got = {}
    for a in card.get_attributes():
        params = []
        for p in a.get_params():
            params += p.get_values() if p.get_name().upper() == "TYPE" else [p.get_name()]
        values = a.get_values()
        name = a.get_name().upper()
        v = values if name in STRUCTURED else ";".join(values)
        got.setdefault(key(name, params), []).append(v)
    return got if got else None


def build(work, name, command):
    """Compiles a reader program into WORKDIR unless it is newer than its
    source. The host's compiler, none of the build's flags."""
    program = os.path.join(work, name)
    source = next(c for c in command if c.endswith((".c", ".cpp")))
    if os.path.exists(program) and os.path.getmtime(program) > os.path.getmtime(source):
        return program
    env = {k: v for k, v in os.environ.items() if not k.startswith(("ASAN", "UBSAN", "LSAN"))}
    done = subprocess.run(command + ["-o", program], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        sys.exit(f"cannot build {name} from {source}:\n{done.stderr[-3000:]}")
    return program


def run_program(program, path):
    done = subprocess.run([program, path], capture_output=True)
    if done.returncode != 0:
        sys.exit(f"{program} failed on {path}:\n{done.stderr.decode(errors='replace')}")
    return json.loads(done.stdout)


VCC_PARTS = {"N": ["F", "G", "ADDN", "NPRE", "NSUF"],
             "ADR": ["BOX", "EXT ADD", "STREET", "L", "R", "PC", "C"]}


def read_vcc(program, path):
    cards = run_program(program, path)
    if not cards:
        return None

    def text(s):  # the parser gives the file's bytes back
        return s.encode("latin-1").decode("cp1252", "replace")

    got = {}
    for p in cards[0]:
        name = p["name"].upper()
        subs = {s["name"]: text(s["value"]) for s in p["params"] if s["value"] is not None}
        params = [s["name"] for s in p["params"] if s["value"] is None]
        if name in VCC_PARTS:
            v = [subs.get(part, "") for part in VCC_PARTS[name]]
        elif name == "ORG":
            v = [subs.get("ORGNAME", "")] + [text(s["value"]) for s in p["params"]
                                             if s["name"] == "OUN"]
        else:
            v = text(p["value"] or "")
        got.setdefault(key(name, params), []).append(v)
    return got


def read_kcontacts(program, path):
    cards = run_program(program, path)
    if not cards:
        return None
    return {key(k.split(";")[0], k.split(";")[1:]): v for k, v in cards[0].items()}


# --- what each reader cannot take ------------------------------------------
# Per reader and row: the reason shown in the table, and a check that the
# reader fails exactly so (given the expected and the read values of a card).

def utf8_misread(s):
    return s.encode("cp1252").decode("utf-8", "replace") if isinstance(s, str) else \
        [utf8_misread(p) for p in s]


def as_utf8(got, want):
    return got == [normal_v(utf8_misread(v)) for v in want]


def normal_v(v):
    return normal("N", v) if isinstance(v, list) else v


def cut_at_comma(got, want):
    return got == [v.split(",")[0] for v in want]


def missing(got, want):
    return got == []


def elsewhere(other):
    def check(got, want, card):
        return got == [] and all(v in card.get(other, []) for v in want)
    check.needs_card = True
    return check


def no_escaped_semicolon(size=None):
    """The Versit parser splits at every ";", "\\;" included, keeps the
    backslash, skips the blanks that start a part, and has `size` named parts
    (the rest is lost)."""
    def split(parts):
        joined = ";".join(p.replace(";", "\\;") for p in parts)
        return normal("N", [p.lstrip(" ") for p in joined.split(";")][:size])

    def check(got, want):
        return got == [split(v) for v in want]
    return check


def leading_semicolons_lost(got, want):
    return got == [v.lstrip(";") for v in want]


def differs(got, want):
    return got != want


W1252 = "Windows-1252 letters read as UTF-8"
COMMA = "a comma ends the value (vCard 3.0 rules)"
NO_ESCAPE = "takes no \"\\;\": a \";\" inside a part splits it"
LEADING = "loses the label's leading \";\" (read as empty parts)"
DROPPED = "dropped (not a vCard property)"
NO_TYPE = "no such type: read without it"
MEDIA_LIMITS = {row: ("raw media bytes", differs) for row in MEDIA}
LIMITS = {
    "vobject": {
        "FN": (COMMA, cut_at_comma), "CHILDREN": (COMMA, cut_at_comma),
        "LABEL;WORK": (COMMA, cut_at_comma), "LABEL;HOME": (COMMA, cut_at_comma),
        "LABEL;POSTAL": (COMMA, cut_at_comma),
        "X-MICROSOFT-ASST_TEL": ("files the name as X-MICROSOFT-ASST-TEL",
                                 elsewhere("X-MICROSOFT-ASST-TEL")),
        **MEDIA_LIMITS,
    },
    "libicalvcal": {
        "N": (NO_ESCAPE, no_escaped_semicolon(5)), "ORG": (NO_ESCAPE, no_escaped_semicolon()),
        "ADR;WORK": (NO_ESCAPE, no_escaped_semicolon(7)),
        "LABEL;WORK": (LEADING, leading_semicolons_lost),
        "LABEL;HOME": (LEADING, leading_semicolons_lost),
        "LABEL;POSTAL": (LEADING, leading_semicolons_lost),
        **MEDIA_LIMITS,
    },
    "evcard": {
        "N": (W1252, as_utf8), "FN": (W1252, as_utf8), "ADR;HOME": (W1252, as_utf8),
        "LABEL;HOME": (W1252, as_utf8), "NOTE": (W1252, as_utf8),
        **MEDIA_LIMITS,
    },
    "kcontacts": {
        "N": (W1252, as_utf8), "FN": (W1252, as_utf8), "ADR;HOME": (W1252, as_utf8),
        "LABEL;HOME": (W1252, as_utf8), "NOTE": (W1252, as_utf8),
        "DEPT": ("dropped (the unit of ORG is its department)", missing),
        "SPOUSE": (DROPPED, missing), "CHILDREN": (DROPPED, missing),
        "TEL;RADIO": (NO_TYPE, elsewhere("TEL")), "TEL;COMPANY": (NO_TYPE, elsewhere("TEL")),
        "EMAIL;IM": (NO_TYPE, elsewhere("EMAIL")),
        **MEDIA_LIMITS,
    },
}
def check_reader(reader, read, cards):
    failures, column = [], {}
    limits = LIMITS[reader]
    results = {}
    for who, (full, text, want) in cards.items():
        results[who] = (read(text), read(full), want)
    for row in ROWS:
        shown = []
        k = key(row.split(";")[0], row.split(";")[1:])
        for who, (got_text, got_full, want) in results.items():
            got_card = got_full if row in MEDIA else got_text
            if k not in want:
                continue
            if got_card is None:
                got_card = {}
            got = [normal(k, v) for v in got_card.get(k, [])]
            w = [normal(k, v) for v in want[k]]
            if got == w:
                continue
            if row not in limits:
                failures.append(f"{reader}: {row} of {who}: got {got!r}, want {w!r}")
                continue
            reason, check = limits[row]
            ok = check(got, w, got_card) if getattr(check, "needs_card", False) else check(got, w)
            if not ok:
                failures.append(f"{reader}: {row} of {who} does not fail as '{reason}': "
                                f"got {got!r}, want {w!r}")
            shown.append(reason)
        if row in limits and not shown:
            failures.append(f"{reader}: {row} is read right; its limit '{limits[row][0]}' is out"
                            " of date")
        column[row] = "yes" if not shown else "no: " + shown[0]
    return failures, column


def installed(reader):
    if reader == "vobject":
        try:
            import vobject  # noqa: F401
            return True, ""
        except ImportError:
            return False, "python3-vobject"
    if reader == "libicalvcal":
        return os.path.exists("/usr/include/libical/vcc.h"), "libical-dev"
    if reader == "evcard":
        try:
            import gi
            gi.require_version("EBookContacts", "1.2")
            from gi.repository import EBookContacts  # noqa: F401
            return True, ""
        except (ImportError, ValueError):
            return False, "python3-gi and gir1.2-ebookcontacts-1.2"
    return os.path.exists("/usr/include/KF5/KContacts/KContacts/Addressee"), "libkf5contacts-dev"


def reader_main(ulcsim, reader, work):
    # The simulator of the build, behind its emulator in a cross build.
    ulcsim = [*os.environ.get("ULC_EMULATOR", "").split(), ulcsim]
    if reader not in READERS:
        sys.exit(f"unknown reader {reader}")
    column_file = os.path.join(work, reader + ".json")
    if os.path.exists(column_file):
        os.remove(column_file)  # a column from an earlier run is no result of this one
    there, package = installed(reader)
    if not there:
        print(f"SKIPPED: {package} is not installed ('bash scripts/install-deps.sh test' "
              "installs it)")
        return SKIPPED
    os.makedirs(work, exist_ok=True)
    if reader == "vobject":
        read = read_vobject
    elif reader == "evcard":
        read = read_evcard
    elif reader == "libicalvcal":
        program = build(work, "vcard_vcc", ["cc", "-O1", "-w", os.path.join(HERE, "vcard_vcc.c"),
                                            "-licalvcal", "-lical"])
        def read(path):
            return read_vcc(program, path)
    else:
        qt = subprocess.run(["pkg-config", "--cflags", "--libs", "Qt5Gui", "Qt5Core"],
                            capture_output=True, text=True)
        if qt.returncode != 0:
            sys.exit("pkg-config does not find Qt5 (qtbase5-dev): " + qt.stderr)
        program = build(work, "vcard_kcontacts",
                        ["c++", "-std=c++17", "-fPIC", "-O1", "-w", "-I/usr/include/KF5/KContacts",
                         os.path.join(HERE, "vcard_kcontacts.cpp"), "-lKF5Contacts"]
                        + qt.stdout.split())
        def read(path):
            return read_kcontacts(program, path)

    scratch = tempfile.mkdtemp(prefix=reader + "-", dir=work)
    try:
        cards = make_cards(ulcsim, scratch)
        failures, column = check_reader(reader, read, cards)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    with open(column_file, "w") as out:
        json.dump(column, out, indent=1)
    for row in ROWS:
        print(f"{row:24} {column[row]}")
    for failure in failures:
        print("FAILED", failure)
    return 1 if failures else 0


def table_main(work, source):
    columns = {}
    for reader in READERS:
        path = os.path.join(work, reader + ".json")
        if not os.path.exists(path):
            print(f"SKIPPED: no result of the {reader} reader (skipped or failed)")
            return SKIPPED
        with open(path) as f:
            columns[reader] = json.load(f)
    lines = ["| property | " + " | ".join(TITLES[r] for r in READERS) + " |",
             "|---|" + "---|" * len(READERS)]
    for row in ROWS:
        lines.append(f"| {row} | " + " | ".join(columns[r][row] for r in READERS) + " |")
    table = "\n".join(lines) + "\n"
    with open(os.path.join(work, "vcard-readers-table.md"), "w") as out:
        out.write(table)
    doc = os.path.join(source, "doc", "vcard-readers.md")
    with open(doc) as f:
        text = f.read()
    begin, end = "<!-- table: made by the readers tests -->\n", "<!-- end of table -->"
    if begin not in text or end not in text:
        print(f"FAILED {doc} has no table markers")
        return 1
    current = text[text.index(begin) + len(begin):text.index(end)]
    if current != table:
        print(f"FAILED {doc} is out of date; the table of this run "
              f"({os.path.join(work, 'vcard-readers-table.md')}):\n{table}")
        return 1
    print(table)
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "table":
        sys.exit(table_main(sys.argv[2], sys.argv[3]))
    if len(sys.argv) == 4:
        sys.exit(reader_main(sys.argv[1], sys.argv[2], sys.argv[3]))
    sys.exit(__doc__)
