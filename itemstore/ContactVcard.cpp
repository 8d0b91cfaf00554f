// A contact as a vCard 2.1 file: the property lines in their fixed order,
// then the ring tone and the picture as raw bytes.
#include <cstring>

#include "calendar/DateTime.h"
#include "itemstore/FileUtil.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/ce/pimstore.h"
#include "platform/ce/time.h"
#include "platform/ce/wstring.h"

namespace {

constexpr CEPROPID kNickname = 0x0086001F;
constexpr CEPROPID kImAddresses[] = {0x0093001F, 0x0094001F, 0x0095001F};
constexpr CEPROPID kCompanyTelephone = 0x00A0001F;
constexpr CEPROPID kRingTonePath = 0x00A8001F;
constexpr CEPROPID kPictureStream = 0x00FF0064;
constexpr DWORD kReadWrite = 0xC0000000;
constexpr ULONG kChunk = 4096;

using TextGetter = HRESULT (IContact::*)(BSTR*);
using DateGetter = HRESULT (IContact::*)(DATE*);

// The outcome of one read. Out of memory ends the export: a line silently
// lost for want of memory would make an incomplete file look complete.
enum class Read { Failed, Done, OutOfMemory };

Read ReadText(IContact* contact, TextGetter getter, CString& out) {
    BSTR value = nullptr;
    HRESULT hr = (contact->*getter)(&value);
    if (FAILED(hr)) {
        SysFreeString(value);
        return hr == E_OUTOFMEMORY ? Read::OutOfMemory : Read::Failed;
    }
    out = value ? value : u"";
    bool lost = value && value[0] && out.IsEmpty();
    SysFreeString(value);
    return lost ? Read::OutOfMemory : Read::Done;
}

// Appends and reports whether the text really grew (the string type leaves
// it unchanged when memory runs out).
bool Add(CString& s, const WCHAR* text) {
    int before = s.Length();
    s += text;
    return s.Length() == before + static_cast<int>(ce_wcslen(text));
}

// Room for a value built from several fields, taken once, so that the
// appends after it are made in place: the string type grows a buffer to
// exactly the new length, a new buffer and a copy for every append. A string
// that cannot get the room grows as it goes.
constexpr int kBuiltValueRoom = 160;

void Reserve(CString& s, int room) {
    if (s.GetWriteBuffer(room))
        s.ReleaseWriteBuffer(s.Length());
}

// Appends one component of a structured value (N, ORG, ADR), its own ";"
// written "\;" so that it does not shift the components after it.
bool AddPart(CString& s, const CString& part) {
    if (part.Find(u';') < 0)
        return Add(s, part);
    CString escaped = part;
    return escaped.Replace(u";", u"\\;") > 0 && Add(s, escaped);
}

void TrimTrailing(CString& s, WCHAR c) {
    int n = s.Length();
    while (n > 0 && s[n - 1] == c)
        --n;
    if (n < s.Length())
        s.Delete(n, s.Length() - n);
}

struct AddressGetters {
    TextGetter street, city, state, postalCode, country;
};

}  // namespace

int ULC_Poom::ExportVCard(IContact* contact, IItem* generic, const WCHAR* path) {
    if (!contact || !path)
        return 0;
    CE_FILE* file = ce_wfopen(path, u"w");
    if (!file)
        return 0;

    CString work, label, office;
    void* buffer = nullptr;
    IStream* picture = nullptr;
    bool ok = true;

    auto line = [&](const WCHAR* name, const WCHAR* parameter, const WCHAR* value, int qp) {
        return ok = ok && WriteStringBlock(file, name, parameter, value, qp, 0) == 1;
    };
    // A contact text on its line: skipped when the read fails, and when the
    // value is empty unless `evenEmpty`.
    auto field = [&](const WCHAR* name, const WCHAR* parameter, TextGetter getter, int qp,
                     bool evenEmpty = false) {
        if (!ok)
            return false;
        Read r = ReadText(contact, getter, work);
        if (r == Read::OutOfMemory)
            return ok = false;
        if (r == Read::Failed || (work.IsEmpty() && !evenEmpty))
            return false;
        return line(name, parameter, work, qp);
    };
    // A numbered string of the generic item.
    auto numbered = [&](const WCHAR* name, const WCHAR* parameter, CEPROPID id) {
        if (!ok || !generic)
            return;
        long hr = GetItemProps(generic, id, work);
        if (hr == E_OUTOFMEMORY)
            ok = false;
        else if (SUCCEEDED(hr) && !work.IsEmpty())
            line(name, parameter, work, 0);
    };
    auto date = [&](const WCHAR* name, DateGetter getter) {
        if (!ok)
            return;
        DATE value = 0;
        SYSTEMTIME t;
        const bool read = SUCCEEDED((contact->*getter)(&value));
        if (!ConvertStoreDate(read, value, &t))
            return;
        if (t.wYear < 1900 || t.wYear > 2999 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
            t.wDay > 31)
            return;
        work.Clear();  // a Format that cannot allocate leaves the old text
        work.Format(u"%4d%02d%02d", t.wYear, t.wMonth, t.wDay);
        if (work.IsEmpty())
            ok = false;
        else
            line(name, nullptr, work, 0);
    };
    auto address = [&](const WCHAR* parameter, const AddressGetters& g, bool business,
                       bool officeWritten) {
        if (!ok)
            return;
        CString adr;
        CString part;
        Reserve(adr, kBuiltValueRoom);
        // The label starts as the ADR value up to the street, unescaped: it
        // is text for people, not a structured value.
        CString start;
        bool grown = business && officeWritten
                         ? Add(start, u";") && Add(start, office) && Add(start, u";")
                         : Add(start, u";;");
        grown = grown && (business && officeWritten
                              ? Add(adr, u";") && AddPart(adr, office) && Add(adr, u";")
                              : Add(adr, u";;"));
        // The ADR value ends after its last non-empty component.
        int keep = business && officeWritten ? adr.Length() - 1 : 0;
        Read r = ReadText(contact, g.street, part);
        if (r == Read::Done) {
            grown = grown && AddPart(adr, part);
            if (!part.IsEmpty())
                keep = adr.Length();
            label = start;
            Reserve(label, kBuiltValueRoom);
            grown = grown && Add(label, part);
        }
        bool cityRead = false, stateRead = false;
        Read reads[4];
        TextGetter rest[4] = {g.city, g.state, g.postalCode, g.country};
        for (int i = 0; i < 4 && grown && r != Read::OutOfMemory; ++i) {
            reads[i] = ReadText(contact, rest[i], part);
            if (reads[i] == Read::OutOfMemory) {
                r = Read::OutOfMemory;
                break;
            }
            grown = grown && Add(adr, u";");
            if (reads[i] != Read::Done)
                continue;
            grown = grown && AddPart(adr, part);
            if (!part.IsEmpty())
                keep = adr.Length();
            switch (i) {
            case 0:
                cityRead = true;
                grown = grown && Add(label, u"\r\n") && Add(label, part);
                break;
            case 1:
                stateRead = true;
                grown = grown && Add(label, cityRead ? u"," : u"\r\n") && Add(label, part);
                break;
            case 2:
                if (!part.IsEmpty())
                    grown = grown && Add(label, cityRead || stateRead ? u" " : u"\r\n") &&
                            Add(label, part);
                break;
            default:
                grown = grown && Add(label, u"\r\n") && Add(label, part);
                break;
            }
        }
        if (!grown || r == Read::OutOfMemory) {
            ok = false;
            return;
        }
        adr.Delete(keep, adr.Length() - keep);
        int lead = 0;
        while (lead < label.Length() && (label[lead] == u'\r' || label[lead] == u'\n'))
            ++lead;
        if (lead)
            label.Delete(0, lead);
        if (!adr.IsEmpty() && !label.IsEmpty()) {
            line(u"ADR", parameter, adr, 1);
            line(u"LABEL", parameter, label, 1);
        }
    };

    line(u"BEGIN", nullptr, u"VCARD", 0);
    line(u"VERSION", nullptr, u"2.1", 0);

    // N: last;first;middle;title;suffix, without the trailing separators.
    if (ok) {
        CString name;
        Reserve(name, kBuiltValueRoom);
        Read r = ReadText(contact, &IContact::get_LastName, work);
        ok = r != Read::OutOfMemory && (r == Read::Failed || AddPart(name, work));
        int keep = name.Length();  // the value ends after its last non-empty part
        const TextGetter parts[] = {&IContact::get_FirstName, &IContact::get_MiddleName,
                                    &IContact::get_Title, &IContact::get_Suffix};
        for (TextGetter getter : parts) {
            if (!ok)
                break;
            r = ReadText(contact, getter, work);
            ok = r != Read::OutOfMemory && Add(name, u";") &&
                 (r == Read::Failed || AddPart(name, work));
            if (ok && r == Read::Done && !work.IsEmpty())
                keep = name.Length();
        }
        name.Delete(keep, name.Length() - keep);
        if (ok && !name.IsEmpty())
            line(u"N", nullptr, name, 0);
    }
    field(u"FN", nullptr, &IContact::get_FileAs, 0);
    numbered(u"NICKNAME", nullptr, kNickname);

    // ORG, then DEPT and the second ORG that carries the department.
    if (ok) {
        Read r = ReadText(contact, &IContact::get_CompanyName, work);
        ok = r != Read::OutOfMemory;
        if (r == Read::Done) {
            TrimTrailing(work, u';');
            CString org;
            if (!work.IsEmpty())
                ok = AddPart(org, work) && line(u"ORG", nullptr, org, 0);
        }
    }
    if (field(u"DEPT", nullptr, &IContact::get_Department, 0)) {
        CString org;
        if (!Add(org, u";") || !AddPart(org, work))
            ok = false;
        line(u"ORG", nullptr, org, 0);
    }
    field(u"TITLE", nullptr, &IContact::get_JobTitle, 0);
    field(u"NOTE", nullptr, &IContact::get_Body, 1);
    field(u"TEL", u"PREF;WORK", &IContact::get_BusinessTelephoneNumber, 0, true);
    field(u"TEL", u"WORK", &IContact::get_Business2TelephoneNumber, 0);
    field(u"TEL", u"PREF;HOME", &IContact::get_HomeTelephoneNumber, 0, true);
    field(u"TEL", u"HOME", &IContact::get_Home2TelephoneNumber, 0);
    field(u"TEL", u"CELL", &IContact::get_MobileTelephoneNumber, 0);
    field(u"TEL", u"CAR", &IContact::get_CarTelephoneNumber, 0);
    field(u"TEL", u"PAGER", &IContact::get_PagerNumber, 0);
    field(u"TEL", u"RADIO", &IContact::get_RadioTelephoneNumber, 0);
    field(u"TEL", u"WORK;FAX", &IContact::get_BusinessFaxNumber, 0);
    field(u"TEL", u"HOME;FAX", &IContact::get_HomeFaxNumber, 0);
    field(u"X-MICROSOFT-ASST_TEL", nullptr, &IContact::get_AssistantTelephoneNumber, 0);
    field(u"X-MICROSOFT-ASSISTANT", nullptr, &IContact::get_AssistantName, 0);
    bool officeWritten = field(u"X-MICROSOFT-OFFICELOC", nullptr, &IContact::get_OfficeLocation, 0);
    if (officeWritten) {
        office = work;
        ok = ok && office.Length() == work.Length();
    }

    address(u"WORK",
            {&IContact::get_BusinessAddressStreet, &IContact::get_BusinessAddressCity,
             &IContact::get_BusinessAddressState, &IContact::get_BusinessAddressPostalCode,
             &IContact::get_BusinessAddressCountry},
            true, officeWritten);
    address(u"HOME",
            {&IContact::get_HomeAddressStreet, &IContact::get_HomeAddressCity,
             &IContact::get_HomeAddressState, &IContact::get_HomeAddressPostalCode,
             &IContact::get_HomeAddressCountry},
            false, false);
    address(u"POSTAL",
            {&IContact::get_OtherAddressStreet, &IContact::get_OtherAddressCity,
             &IContact::get_OtherAddressState, &IContact::get_OtherAddressPostalCode,
             &IContact::get_OtherAddressCountry},
            false, false);

    field(u"URL", nullptr, &IContact::get_WebPage, 0);
    date(u"BDAY", &IContact::get_Birthday);
    date(u"ANNIVERSARY", &IContact::get_Anniversary);
    field(u"SPOUSE", nullptr, &IContact::get_Spouse, 0);
    field(u"CHILDREN", nullptr, &IContact::get_Children, 0);
    field(u"CATEGORIES", nullptr, &IContact::get_Categories, 0);
    field(u"EMAIL", u"PREF", &IContact::get_Email1Address, 0);
    field(u"EMAIL", u"HOME", &IContact::get_Email2Address, 0);
    field(u"EMAIL", u"WORK", &IContact::get_Email3Address, 0);
    for (CEPROPID id : kImAddresses)
        numbered(u"EMAIL", u"IM", id);
    numbered(u"TEL", u"COMPANY", kCompanyTelephone);

    // REV: now, in UTC.
    if (ok) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        FormatTimeString(now, work, 1, 1);
        ok = !work.IsEmpty() && line(u"REV", nullptr, work, 0);
    }

    // The raw media bytes go through the same stream; a write or read that
    // fails there fails the export like a line would, since the file would
    // otherwise hold a cut sound or picture.
    auto copyBuffer = [&]() {
        if (!buffer)
            buffer = ce_malloc(kChunk);
        return buffer != nullptr;
    };
    if (ok && generic) {
        long hr = GetItemProps(generic, kRingTonePath, work);
        if (hr == E_OUTOFMEMORY)
            ok = false;
        else if (SUCCEEDED(hr) && !work.IsEmpty()) {
            HANDLE sound = CreateFileW(work, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
            ok = sound != INVALID_HANDLE_VALUE && copyBuffer() &&
                 ce_fwprintf(file, u"SOUND:") > 0;
            for (DWORD got = kChunk; ok && got == kChunk;) {
                std::memset(buffer, 0, kChunk);
                got = 0;
                ok = ReadFile(sound, buffer, kChunk, &got, nullptr) &&
                     (got == 0 || ce_fwrite(buffer, 1, got, file) == got);
            }
            ok = ok && ce_fwprintf(file, u"\n") > 0;
            if (sound != INVALID_HANDLE_VALUE)
                CloseHandle(sound);
        }
    }
    HRESULT opened = ok && generic ? generic->OpenProperty(kPictureStream, kReadWrite, &picture)
                                   : E_FAIL;
    if (opened == E_OUTOFMEMORY)
        ok = false;  // a picture that is there but could not be opened
    if (ok && SUCCEEDED(opened) && picture) {
        bool started = false;
        ok = copyBuffer();
        for (ULONG got = kChunk; ok && got == kChunk;) {
            std::memset(buffer, 0, kChunk);
            got = 0;
            ok = SUCCEEDED(picture->Read(buffer, kChunk, &got)) && got <= kChunk;
            if (ok && got > 0) {
                if (!started)
                    ok = ce_fwprintf(file, u"PHOTO:") > 0;
                started = true;
                ok = ok && ce_fwrite(buffer, 1, got, file) == got;
            }
        }
        if (ok && started)
            ok = ce_fwprintf(file, u"\n") > 0;
    }

    line(u"END", nullptr, u"VCARD", 0);

    // Lines still buffered reach the file only at the close.
    if (ce_fclose(file) != 0)
        ok = false;
    ce_free(buffer);
    if (!ok)
        DeleteFileIfPresent(path);
    if (picture)
        picture->Release();
    return ok ? 1 : 0;
}
