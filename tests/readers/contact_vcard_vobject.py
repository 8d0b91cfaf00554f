#!/usr/bin/env python3
"""Reads the contact vCards that ulcsim writes through the library back with
python-vobject and checks that every field comes back as it was stored.

    contact_vcard_vobject.py [EMULATOR...] PATH-TO-ULCSIM

The arguments are the command that starts ulcsim: in a cross build the
emulator's words come first.

Exit 0 when all checks pass, 1 when one fails, 77 (skipped) when
python3-vobject is not installed.

contact_vcard_readers.py reads the same kind of cards with three more
readers (libical's Versit parser among them, which reads vCard 2.1 too) and
keeps the reader-by-property table of doc/vcard-readers.md.
"""
import datetime
import io
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77


class Checks:
    def __init__(self):
        self.failures = []
        self.count = 0

    def equal(self, what, got, want):
        self.count += 1
        if got != want:
            self.failures.append(f"{what}: got {got!r}, want {want!r}")

    def true(self, what, condition):
        self.equal(what, bool(condition), True)


def run(ulcsim, device, *args):
    done = subprocess.run([*ulcsim, "--device", device, *args], capture_output=True)
    if done.returncode != 0:
        sys.exit(f"ulcsim {' '.join(args)} failed ({done.returncode}):\n"
                 f"{done.stdout.decode(errors='replace')}{done.stderr.decode(errors='replace')}")
    return done.stdout.decode("utf-8")


def added_oid(output):
    # "Added contact 1003"
    return output.split()[-1]


def label(prefix, street, city, region, code, country):
    """The LABEL that the exporter builds from an address whose five parts
    were all read (an unset part reads as empty text)."""
    text = prefix + street + "\r\n" + city + "," + region
    if code:
        text += " " + code
    return (text + "\r\n" + country).lstrip("\r\n")


def strip_raw_line(checks, who, raw, name, content):
    """SOUND and PHOTO hold the media files' bytes unencoded (CR and LF among
    them); no text reader takes those, so each is checked byte for byte and
    cut out before the card is parsed."""
    line = name + b":" + content + b"\r\n"
    checks.equal(f"{who}: {name.decode()} line holds the file's bytes", raw.count(line), 1)
    return raw.replace(line, b"", 1)


def read_card(vobject, text):
    """The card through vobject's vCard reader, and each content line through
    its line layer alone (quoted-printable decoded, no vCard 3.0 text rules)."""
    card = vobject.readOne(text, allowQP=True)
    lines = [vobject.base.textLineToContentLine(line, n)
             for line, n in vobject.base.getLogicalLines(io.StringIO(text), allowQP=True)]
    return card, lines


def check_card(checks, vobject, who, raw, want):
    checks.true(f"{who}: every line ends in CR LF",
                raw.count(b"\n") == raw.count(b"\r\n") and raw.endswith(b"END:VCARD\r\n"))
    text = raw.decode("cp1252")  # strict: the file is Windows-1252
    card, lines = read_card(vobject, text)

    def values(name):
        # vobject files X-MICROSOFT-ASST_TEL under "x-microsoft-asst-tel".
        return card.contents.get(name.lower().replace("_", "-"), [])

    def line_values(name, param):
        return [c.value for c in lines if c.name == name and c.singletonparams == [param]]

    checks.equal(f"{who}: VERSION", card.version.value, "2.1")
    n = card.n.value
    checks.equal(f"{who}: N", [n.family, n.given, n.additional, n.prefix, n.suffix], want["N"])
    # vobject reads every text value by vCard 3.0's rules, where a comma ends
    # the value: of "Lee, Ann" it keeps "Lee". The whole text is checked
    # through the line layer, the card reader's part up to the comma.
    checks.equal(f"{who}: FN (vCard reader)", card.fn.value, want["FN"].split(",")[0])
    checks.equal(f"{who}: FN", [c.value for c in lines if c.name == "FN"], [want["FN"]])
    for name in ("NICKNAME", "TITLE", "DEPT", "URL", "SPOUSE", "CHILDREN", "NOTE",
                 "X-MICROSOFT-OFFICELOC", "X-MICROSOFT-ASSISTANT", "X-MICROSOFT-ASST_TEL"):
        checks.equal(f"{who}: {name}", [c.value for c in values(name)],
                     [want[name]] if name in want else [])
    checks.equal(f"{who}: ORG", [c.value for c in values("ORG")], want["ORG"])
    checks.equal(f"{who}: CATEGORIES", [c.value for c in values("CATEGORIES")],
                 [want["CATEGORIES"]])
    checks.equal(f"{who}: TEL", [(c.singletonparams, c.value) for c in values("TEL")], want["TEL"])
    checks.equal(f"{who}: EMAIL", [(c.singletonparams, c.value) for c in values("EMAIL")],
                 want["EMAIL"])
    for kind, parts in want["ADR"].items():
        adr = [c.value for c in values("ADR") if c.singletonparams == [kind]]
        checks.equal(f"{who}: ADR;{kind}",
                     [[a.box, a.extended, a.street, a.city, a.region, a.code, a.country]
                      for a in adr], [parts])
        office = parts[1]
        expected = label(";" + office + ";", *parts[2:])
        checks.equal(f"{who}: LABEL;{kind}", line_values("LABEL", kind), [expected])
        # The same comma limit as FN: the label's "city,region" is cut.
        checks.equal(f"{who}: LABEL;{kind} (vCard reader)",
                     [c.value for c in values("LABEL") if c.singletonparams == [kind]],
                     [expected.split(",")[0]])
    checks.equal(f"{who}: no other addresses", len(values("ADR")), len(want["ADR"]))
    for name in ("BDAY", "ANNIVERSARY"):
        checks.equal(f"{who}: {name}",
                     [datetime.datetime.strptime(c.value, "%Y%m%d").date() for c in values(name)],
                     [want[name]])
    rev = values("REV")
    checks.true(f"{who}: REV is a UTC time",
                len(rev) == 1 and datetime.datetime.strptime(rev[0].value, "%Y%m%dT%H%M%SZ"))


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: contact_vcard_vobject.py [EMULATOR...] PATH-TO-ULCSIM")
    ulcsim = sys.argv[1:]
    try:
        import vobject
    except ImportError:
        print("SKIPPED: python3-vobject is not installed "
              "('bash scripts/install-deps.sh test' installs it)")
        return SKIPPED

    checks = Checks()
    device = tempfile.mkdtemp(prefix="ulc-readers-")
    try:
        files = os.path.join(device, "files")
        contacts = run(ulcsim, device, "store", "list", "contacts")
        ann = next(line.split()[0] for line in contacts.splitlines() if "Lee, Ann" in line)

        # Media whose bytes look like vCard lines and hold CR, LF and '='.
        tone = b"RIFF\r\nEND:VCARD\r\n=0D=0A\n\x00\xff"
        picture = b"\x89PNG\r\n\x1a\nPHOTO:\r\n\x00"
        with open(os.path.join(files, "Temp", "tone.wav"), "wb") as f:
            f.write(tone)
        picture_file = os.path.join(device, "picture.png")
        with open(picture_file, "wb") as f:
            f.write(picture)
        # "\n" in a value is a line break (stored as CR LF); the notes carry the
        # sequences that quoted-printable escapes, and Windows-1252 letters.
        notes = "First line\r\nTotal = 5 \u20ac; was =3D\r\n\r\nAfter a blank line =0D=0A"
        stored = {
            "FirstName": "Cl\u00e9o", "MiddleName": "Ama", "LastName": "Okafor",
            "Title": "Ms.", "Suffix": "PhD", "FileAs": "Cl\u00e9o Okafor", "Nickname": "Cee",
            "CompanyName": "Tavi Works;", "Department": "Sales", "JobTitle": "Lead",
            "OfficeLocation": "Floor 3",
            "BusinessTelephoneNumber": "+44 20 7946 0100",
            "Business2TelephoneNumber": "+44 20 7946 0101",
            "HomeTelephoneNumber": "+44 113 496 0102", "Home2TelephoneNumber": "+44 113 496 0103",
            "MobileTelephoneNumber": "+44 7700 900104", "CarTelephoneNumber": "+44 7700 900105",
            "PagerNumber": "+44 7700 900106", "RadioTelephoneNumber": "+44 7700 900107",
            "BusinessFaxNumber": "+44 20 7946 0108", "HomeFaxNumber": "+44 113 496 0109",
            "AssistantName": "Dee", "AssistantTelephoneNumber": "+44 20 7946 0110",
            "CompanyTelephoneNumber": "+44 20 7946 0111",
            "Email1Address": "cleo@example.com", "Email2Address": "cleo@home.example",
            "Email3Address": "c.okafor@work.example", "IM1Address": "cleo@im.example",
            "IM2Address": "cleo2@im.example", "IM3Address": "cleo3@im.example",
            "WebPage": "http://example.com/cleo",
            "BusinessAddressStreet": "3 Quay Side", "BusinessAddressCity": "Bristol",
            "BusinessAddressState": "Avon", "BusinessAddressPostalCode": "BS1 4DJ",
            "BusinessAddressCountry": "United Kingdom",
            "HomeAddressStreet": "4 M\u00fchlenweg", "HomeAddressCity": "K\u00f6ln",
            "HomeAddressState": "NRW", "HomeAddressPostalCode": "50667",
            "HomeAddressCountry": "Germany",
            "OtherAddressStreet": "5 Rue Haute", "OtherAddressCity": "Li\u00e8ge",
            "OtherAddressState": "Wallonie", "OtherAddressPostalCode": "4000",
            "OtherAddressCountry": "Belgium",
            "Birthday": "1975-11-30", "Anniversary": "2000-02-29", "Spouse": "Kai",
            "Children": "Ola and Ben", "Categories": "Friends",
            "RingTone": "\\Temp\\tone.wav", "Picture": picture_file,
        }
        fields = [f"{k}={v}" for k, v in stored.items()]
        fields.append("Body=" + notes.replace("\r\n", "\\n"))
        cleo = added_oid(run(ulcsim, device, "store", "add", "contact", *fields))

        run(ulcsim, device, "contact", "photo", "get", ann, "\\Temp\\ann.png")
        with open(os.path.join(files, "Temp", "ann.png"), "rb") as f:
            ann_picture = f.read()
        with open(os.path.join(files, "My Documents", "My Ringtones", "chime.wav"), "rb") as f:
            ann_tone = f.read()

        cards = {}
        for oid in (ann, cleo):
            run(ulcsim, device, "contact", "export", oid, "--out", f"\\Temp\\{oid}.vcf")
            with open(os.path.join(files, "Temp", f"{oid}.vcf"), "rb") as f:
                cards[oid] = f.read()

        raw = strip_raw_line(checks, "Ann", cards[ann], b"SOUND", ann_tone)
        raw = strip_raw_line(checks, "Ann", raw, b"PHOTO", ann_picture)
        check_card(checks, vobject, "Ann", raw, {
            "N": ["Lee", "Ann", "", "Dr.", ""], "FN": "Lee, Ann", "NICKNAME": "Annie",
            "TITLE": "Engineer", "DEPT": "Research", "ORG": [["Corvane Ltd"], ["", "Research"]],
            "NOTE": "Met at the MMS workshop.\r\nPrefers e-mail.",
            "X-MICROSOFT-OFFICELOC": "Building 4", "URL": "http://www.example.com/ann",
            "SPOUSE": "Sam", "CATEGORIES": ["Business"],
            "TEL": [(["PREF", "WORK"], "+44 20 7946 0001"), (["PREF", "HOME"], "+44 20 7946 0002"),
                    (["CELL"], "+44 7700 900123"), (["COMPANY"], "+44 20 7946 0000")],
            "EMAIL": [(["PREF"], "ann.lee@example.com"), (["HOME"], "ann@example.org"),
                      (["IM"], "ann.lee@im.example.com")],
            "ADR": {"WORK": ["", "Building 4", "1 Dock Road", "London", "Greater London",
                             "E16 2AA", "United Kingdom"],
                    "HOME": ["", "", "2 Elm Street", "Leeds", "", "LS1 4AP", ""]},
            "BDAY": datetime.date(1980, 2, 15), "ANNIVERSARY": datetime.date(2005, 6, 18),
        })

        s = stored
        checks.true("Cleo: Windows-1252 bytes",
                    b"\r\nN:Okafor;Cl\xe9o;Ama;Ms.;PhD\r\n" in cards[cleo] and b"\x80" in cards[cleo])
        checks.true("Cleo: the assistant's number under its own name",
                    b"\r\nX-MICROSOFT-ASST_TEL:+44 20 7946 0110\r\n" in cards[cleo])
        raw = strip_raw_line(checks, "Cleo", cards[cleo], b"SOUND", tone)
        raw = strip_raw_line(checks, "Cleo", raw, b"PHOTO", picture)
        check_card(checks, vobject, "Cleo", raw, {
            "N": ["Okafor", "Cl\u00e9o", "Ama", "Ms.", "PhD"], "FN": s["FileAs"],
            "NICKNAME": "Cee", "TITLE": "Lead", "DEPT": "Sales",
            "ORG": [["Tavi Works"], ["", "Sales"]], "NOTE": notes,
            "X-MICROSOFT-OFFICELOC": "Floor 3", "X-MICROSOFT-ASSISTANT": "Dee",
            "X-MICROSOFT-ASST_TEL": s["AssistantTelephoneNumber"], "URL": s["WebPage"],
            "SPOUSE": "Kai", "CHILDREN": "Ola and Ben", "CATEGORIES": ["Friends"],
            "TEL": [(["PREF", "WORK"], s["BusinessTelephoneNumber"]),
                    (["WORK"], s["Business2TelephoneNumber"]),
                    (["PREF", "HOME"], s["HomeTelephoneNumber"]),
                    (["HOME"], s["Home2TelephoneNumber"]),
                    (["CELL"], s["MobileTelephoneNumber"]),
                    (["CAR"], s["CarTelephoneNumber"]), (["PAGER"], s["PagerNumber"]),
                    (["RADIO"], s["RadioTelephoneNumber"]),
                    (["WORK", "FAX"], s["BusinessFaxNumber"]),
                    (["HOME", "FAX"], s["HomeFaxNumber"]),
                    (["COMPANY"], s["CompanyTelephoneNumber"])],
            "EMAIL": [(["PREF"], s["Email1Address"]), (["HOME"], s["Email2Address"]),
                      (["WORK"], s["Email3Address"]), (["IM"], s["IM1Address"]),
                      (["IM"], s["IM2Address"]), (["IM"], s["IM3Address"])],
            "ADR": {kind: ["", "Floor 3" if kind == "WORK" else ""] +
                    [s[prefix + "Address" + part]
                     for part in ("Street", "City", "State", "PostalCode", "Country")]
                    for kind, prefix in (("WORK", "Business"), ("HOME", "Home"),
                                         ("POSTAL", "Other"))},
            "BDAY": datetime.date(1975, 11, 30), "ANNIVERSARY": datetime.date(2000, 2, 29),
        })
    finally:
        shutil.rmtree(device, ignore_errors=True)

    for failure in checks.failures:
        print("FAILED", failure)
    print(f"{checks.count - len(checks.failures)} of {checks.count} checks passed")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
