// A contact as a vCard 2.1 file: the property lines in their fixed order,
// then the ring tone and the picture as raw bytes.
#include <cstring>
#include <iterator>

#include "calendar/DateTime.h"
#include "itemstore/FileUtil.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/ce/pimstore.h"
#include "platform/ce/time.h"
#include "platform/ce/wstring.h"

namespace {

constexpr CEPROPID kPictureStream = 0x00FF0064;
constexpr DWORD kReadWrite = 0xC0000000;
constexpr ULONG kChunk = 4096;
// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER): GetProps without
// CEDB_ALLOWREALLOC and a buffer too small.
constexpr HRESULT kInsufficientBuffer =
    static_cast<HRESULT>(0x80070000u | ERROR_INSUFFICIENT_BUFFER);

using TextGetter = HRESULT (CE_STDMETHODCALLTYPE IContact::*)(BSTR*);
using DateGetter = HRESULT (CE_STDMETHODCALLTYPE IContact::*)(DATE*);

// The contact texts the vCard reads, each with its getter and the numbered
// property that getter reads (the object model's getters and GetProps reach
// the same properties).
enum Field {
    kLast, kFirst, kMiddle, kTitle, kSuffix, kFileAs, kCompany, kDepartment, kJobTitle, kBody,
    kBusinessTel, kBusiness2Tel, kHomeTel, kHome2Tel, kMobileTel, kCarTel, kPager, kRadioTel,
    kBusinessFax, kHomeFax, kAssistantTel, kAssistant, kOffice,
    kBusinessStreet, kBusinessCity, kBusinessState, kBusinessPostalCode, kBusinessCountry,
    kHomeStreet, kHomeCity, kHomeState, kHomePostalCode, kHomeCountry,
    kOtherStreet, kOtherCity, kOtherState, kOtherPostalCode, kOtherCountry,
    kWebPage, kSpouse, kChildren, kCategories, kEmail1, kEmail2, kEmail3,
    kFieldCount
};

struct FieldSource {
    TextGetter getter;
    CEPROPID id;
};

constexpr FieldSource kFields[] = {
    {&IContact::get_LastName, kPropLastName},
    {&IContact::get_FirstName, kPropFirstName},
    {&IContact::get_MiddleName, kPropMiddleName},
    {&IContact::get_Title, kPropTitle},
    {&IContact::get_Suffix, kPropSuffix},
    {&IContact::get_FileAs, kPropFileAs},
    {&IContact::get_CompanyName, kPropCompanyName},
    {&IContact::get_Department, kPropDepartment},
    {&IContact::get_JobTitle, kPropJobTitle},
    {&IContact::get_Body, kPropBody},
    {&IContact::get_BusinessTelephoneNumber, kPropBusinessTelephoneNumber},
    {&IContact::get_Business2TelephoneNumber, kPropBusiness2TelephoneNumber},
    {&IContact::get_HomeTelephoneNumber, kPropHomeTelephoneNumber},
    {&IContact::get_Home2TelephoneNumber, kPropHome2TelephoneNumber},
    {&IContact::get_MobileTelephoneNumber, kPropMobileTelephoneNumber},
    {&IContact::get_CarTelephoneNumber, kPropCarTelephoneNumber},
    {&IContact::get_PagerNumber, kPropPagerNumber},
    {&IContact::get_RadioTelephoneNumber, kPropRadioTelephoneNumber},
    {&IContact::get_BusinessFaxNumber, kPropBusinessFaxNumber},
    {&IContact::get_HomeFaxNumber, kPropHomeFaxNumber},
    {&IContact::get_AssistantTelephoneNumber, kPropAssistantTelephoneNumber},
    {&IContact::get_AssistantName, kPropAssistantName},
    {&IContact::get_OfficeLocation, kPropOfficeLocation},
    {&IContact::get_BusinessAddressStreet, kPropBusinessAddressStreet},
    {&IContact::get_BusinessAddressCity, kPropBusinessAddressCity},
    {&IContact::get_BusinessAddressState, kPropBusinessAddressState},
    {&IContact::get_BusinessAddressPostalCode, kPropBusinessAddressPostalCode},
    {&IContact::get_BusinessAddressCountry, kPropBusinessAddressCountry},
    {&IContact::get_HomeAddressStreet, kPropHomeAddressStreet},
    {&IContact::get_HomeAddressCity, kPropHomeAddressCity},
    {&IContact::get_HomeAddressState, kPropHomeAddressState},
    {&IContact::get_HomeAddressPostalCode, kPropHomeAddressPostalCode},
    {&IContact::get_HomeAddressCountry, kPropHomeAddressCountry},
    {&IContact::get_OtherAddressStreet, kPropOtherAddressStreet},
    {&IContact::get_OtherAddressCity, kPropOtherAddressCity},
    {&IContact::get_OtherAddressState, kPropOtherAddressState},
    {&IContact::get_OtherAddressPostalCode, kPropOtherAddressPostalCode},
    {&IContact::get_OtherAddressCountry, kPropOtherAddressCountry},
    {&IContact::get_WebPage, kPropWebPage},
    {&IContact::get_Spouse, kPropSpouse},
    {&IContact::get_Children, kPropChildren},
    {&IContact::get_Categories, kPropCategories},
    {&IContact::get_Email1Address, kPropEmail1Address},
    {&IContact::get_Email2Address, kPropEmail2Address},
    {&IContact::get_Email3Address, kPropEmail3Address},
};
static_assert(std::size(kFields) == kFieldCount, "one source per field");

// The numbered-only texts, read from the generic item.
enum Numbered { kNickname, kIm1, kIm2, kIm3, kCompanyTel, kRingTone, kNumberedCount };
constexpr CEPROPID kNumbered[] = {kPropNickname,   kPropIm1Address,
                                  kPropIm2Address, kPropIm3Address,
                                  kPropCompanyTelephoneNumber, kPropRingTone};
static_assert(std::size(kNumbered) == kNumberedCount, "one property per numbered text");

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

// Properties read in one GetProps into a block of our own: on the stack when
// they fit (`Records` records' room; a full contact's texts fit), else on the
// process heap.
template <size_t Records> class PropertyBlock {
  public:
    PropertyBlock() = default;
    PropertyBlock(const PropertyBlock&) = delete;
    PropertyBlock& operator=(const PropertyBlock&) = delete;
    ~PropertyBlock() {
        if (heap_)
            HeapFree(GetProcessHeap(), 0, heap_);
    }

    // False when the item is missing or any of the reads fails: the caller
    // then reads one property at a time.
    bool Read(IItem* item, const CEPROPID* ids, uint16_t count) {
        if (!item)
            return false;
        CEPROPVAL* values = local_;
        ULONG size = sizeof local_;
        HRESULT hr = item->GetProps(ids, 0, count, &values, &size, GetProcessHeap());
        if (hr == kInsufficientBuffer) {
            heap_ = static_cast<CEPROPVAL*>(HeapAlloc(GetProcessHeap(), 0, size));
            if (!heap_)
                return false;
            values = heap_;
            hr = item->GetProps(ids, 0, count, &values, &size, GetProcessHeap());
        }
        if (FAILED(hr) || values != (heap_ ? heap_ : local_))
            return false;
        records_ = values;
        return true;
    }
    bool Holds() const { return records_ != nullptr; }

    // The text of the record at `index`, null when the item lacks it.
    const WCHAR* Text(int index) const {
        const CEPROPVAL& r = records_[index];
        if ((r.wFlags & (CEDB_PROPNOTFOUND | CEDB_PROPDELETE)) != 0 ||
            TypeFromPropId(r.propid) != CEVT_LPWSTR)
            return nullptr;
        return r.val.lpwstr;
    }

  private:
    CEPROPVAL local_[Records];
    CEPROPVAL* heap_ = nullptr;
    CEPROPVAL* records_ = nullptr;
};

// The contact's texts, each read once. Where the object model answers all
// of them in one GetProps, they come from its block without a system string
// or a copy each; where any of those reads fails, each is read through its
// getter as it always was (a read that fails loses only its line). A text is
// valid until the next read.
class ContactTexts {
  public:
    explicit ContactTexts(IContact* contact) : contact_(contact) {
        CEPROPID ids[kFieldCount];
        for (int i = 0; i < kFieldCount; ++i)
            ids[i] = kFields[i].id;
        // Through the contact's own IItem: the same object, so the values its
        // getters answer.
        IItem* own = nullptr;
        if (SUCCEEDED(contact->QueryInterface(IID_IItem, reinterpret_cast<void**>(&own))) && own) {
            block_.Read(own, ids, kFieldCount);
            own->Release();
        }
    }

    Read Get(Field field, const WCHAR*& text) {
        if (block_.Holds()) {
            const WCHAR* t = block_.Text(field);
            text = t ? t : u"";  // what the getter answers for a field never set
            return Read::Done;
        }
        Read r = ReadText(contact_, kFields[field].getter, slot_);
        text = slot_;
        return r;
    }

  private:
    IContact* contact_;
    PropertyBlock<384> block_;
    CString slot_;
};

// A value built from several fields (N, ORG, ADR, LABEL): on the stack while
// it is short, in a block of the process heap when longer. Always
// terminated. An append that cannot get its room leaves the value as it was
// and says so.
class Value {
  public:
    Value() { local_[0] = 0; }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() {
        if (text_ != local_)
            ce_free(text_);
    }

    const WCHAR* Text() const { return text_; }
    size_t Length() const { return length_; }
    bool IsEmpty() const { return length_ == 0; }

    bool Add(const WCHAR* text, size_t count) {
        if (!Room(count))
            return false;
        std::memcpy(text_ + length_, text, count * sizeof(WCHAR));
        length_ += count;
        text_[length_] = 0;
        return true;
    }
    bool Add(const WCHAR* text) { return Add(text, ce_wcslen(text)); }
    bool Add(const Value& other) { return Add(other.text_, other.length_); }

    // One component of a structured value (N, ORG, ADR), its own ";" written
    // "\;" so that it does not shift the components after it.
    bool AddPart(const WCHAR* part, size_t count) {
        size_t semicolons = 0;
        for (size_t i = 0; i < count; ++i)
            semicolons += part[i] == u';';
        if (!Room(count + semicolons))
            return false;
        WCHAR* out = text_ + length_;
        for (size_t i = 0; i < count; ++i) {
            if (part[i] == u';')
                *out++ = u'\\';
            *out++ = part[i];
        }
        length_ += count + semicolons;
        text_[length_] = 0;
        return true;
    }
    bool AddPart(const WCHAR* part) { return AddPart(part, ce_wcslen(part)); }

    void Clear() { Cut(0); }
    bool Assign(const Value& other) {
        Clear();
        return Add(other);
    }
    // Keeps the first `count` characters.
    void Cut(size_t count) {
        if (count < length_) {
            length_ = count;
            text_[length_] = 0;
        }
    }
    void DropFront(size_t count) {
        count = count < length_ ? count : length_;
        std::memmove(text_, text_ + count, (length_ - count + 1) * sizeof(WCHAR));
        length_ -= count;
    }

  private:
    // Values stay far below what the string type holds; past it an append
    // fails as the string type's would.
    static constexpr size_t kMost = CString::kMaxLength;

    bool Room(size_t more) {
        if (more > kMost - length_)
            return false;
        const size_t need = length_ + more;
        if (need < capacity_)
            return true;
        size_t grown = capacity_ * 2 > need ? capacity_ * 2 : need + 1;
        auto* bigger = static_cast<WCHAR*>(ce_malloc(grown * sizeof(WCHAR)));
        if (!bigger)
            return false;
        std::memcpy(bigger, text_, (length_ + 1) * sizeof(WCHAR));
        if (text_ != local_)
            ce_free(text_);
        text_ = bigger;
        capacity_ = grown;
        return true;
    }

    static constexpr size_t kLocal = 256;
    WCHAR local_[kLocal];  // terminated where the value ends
    WCHAR* text_ = local_;
    size_t length_ = 0;
    size_t capacity_ = kLocal;  // characters, the terminator included
};

// The length of `text` without the `c` characters that end it.
size_t TrimmedLength(const WCHAR* text, WCHAR c) {
    size_t n = ce_wcslen(text);
    while (n > 0 && text[n - 1] == c)
        --n;
    return n;
}

struct AddressFields {
    Field street, city, state, postalCode, country;
};

}  // namespace

int ULC_Poom::ExportVCard(IContact* contact, IItem* generic, const WCHAR* path) {
    if (!contact || !path)
        return 0;
    CE_FILE* file = ce_wfopen(path, u"w");
    if (!file)
        return 0;

    ContactTexts texts(contact);
    PropertyBlock<64> numberedTexts;
    if (generic)
        numberedTexts.Read(generic, kNumbered, kNumberedCount);
    CString work;
    Value office, label;
    IStream* picture = nullptr;
    bool ok = true;

    auto line = [&](const WCHAR* name, const WCHAR* parameter, const WCHAR* value, int qp) {
        return ok = ok && WriteStringBlock(file, name, parameter, value, qp, 0) == 1;
    };
    // A contact text on its line: skipped when the read fails, and when the
    // value is empty unless `evenEmpty`. *written holds the value when written.
    auto field = [&](const WCHAR* name, const WCHAR* parameter, Field which, int qp,
                     bool evenEmpty = false, const WCHAR** written = nullptr) {
        if (!ok)
            return false;
        const WCHAR* value;
        Read r = texts.Get(which, value);
        if (r == Read::OutOfMemory)
            return ok = false;
        if (r == Read::Failed || (!*value && !evenEmpty))
            return false;
        if (written)
            *written = value;
        return line(name, parameter, value, qp);
    };
    // A numbered string of the generic item: Failed also when the item lacks
    // it or there is no generic item.
    auto readNumbered = [&](Numbered which, const WCHAR*& value) {
        value = u"";
        if (!generic)
            return Read::Failed;
        if (numberedTexts.Holds()) {
            const WCHAR* t = numberedTexts.Text(which);
            if (!t)
                return Read::Failed;
            value = t;
            return Read::Done;
        }
        long hr = GetItemProps(generic, kNumbered[which], work);
        value = work;
        return hr == E_OUTOFMEMORY ? Read::OutOfMemory : FAILED(hr) ? Read::Failed : Read::Done;
    };
    auto numbered = [&](const WCHAR* name, const WCHAR* parameter, Numbered which) {
        if (!ok || !generic)
            return;
        const WCHAR* value;
        Read r = readNumbered(which, value);
        if (r == Read::OutOfMemory)
            ok = false;
        else if (r == Read::Done && *value)
            line(name, parameter, value, 0);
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
        // YYYYMMDD: the year has four digits in this range.
        const unsigned digits[] = {t.wYear / 1000u, t.wYear / 100u % 10, t.wYear / 10u % 10,
                                   t.wYear % 10u,   t.wMonth / 10u,      t.wMonth % 10u,
                                   t.wDay / 10u,    t.wDay % 10u};
        WCHAR text[9];
        for (int i = 0; i < 8; ++i)
            text[i] = static_cast<WCHAR>(u'0' + digits[i]);
        text[8] = 0;
        line(name, nullptr, text, 0);
    };
    auto address = [&](const WCHAR* parameter, const AddressFields& g, bool business,
                       bool officeWritten) {
        if (!ok)
            return;
        const bool withOffice = business && officeWritten;
        Value adr;
        // The label starts as the ADR value up to the street, unescaped: it
        // is text for people, not a structured value.
        Value start;
        bool grown = withOffice ? start.Add(u";") && start.Add(office) && start.Add(u";")
                                : start.Add(u";;");
        grown = grown && (withOffice ? adr.Add(u";") &&
                                           adr.AddPart(office.Text(), office.Length()) &&
                                           adr.Add(u";")
                                     : adr.Add(u";;"));
        // The ADR value ends after its last non-empty component.
        size_t keep = withOffice && grown ? adr.Length() - 1 : 0;
        const WCHAR* part;
        Read r = texts.Get(g.street, part);
        if (r == Read::Done) {
            grown = grown && adr.AddPart(part);
            if (*part)
                keep = adr.Length();
            grown = grown && label.Assign(start) && label.Add(part);
        }
        bool cityRead = false, stateRead = false;
        const Field rest[4] = {g.city, g.state, g.postalCode, g.country};
        for (int i = 0; i < 4 && grown && r != Read::OutOfMemory; ++i) {
            const Read read = texts.Get(rest[i], part);
            if (read == Read::OutOfMemory) {
                r = Read::OutOfMemory;
                break;
            }
            grown = grown && adr.Add(u";");
            if (read != Read::Done)
                continue;
            grown = grown && adr.AddPart(part);
            if (*part)
                keep = adr.Length();
            switch (i) {
            case 0:
                cityRead = true;
                grown = grown && label.Add(u"\r\n") && label.Add(part);
                break;
            case 1:
                stateRead = true;
                grown = grown && label.Add(cityRead ? u"," : u"\r\n") && label.Add(part);
                break;
            case 2:
                if (*part)
                    grown = grown && label.Add(cityRead || stateRead ? u" " : u"\r\n") &&
                            label.Add(part);
                break;
            default:
                grown = grown && label.Add(u"\r\n") && label.Add(part);
                break;
            }
        }
        if (!grown || r == Read::OutOfMemory) {
            ok = false;
            return;
        }
        adr.Cut(keep);
        size_t lead = 0;
        const WCHAR* labelText = label.Text();
        while (lead < label.Length() && (labelText[lead] == u'\r' || labelText[lead] == u'\n'))
            ++lead;
        label.DropFront(lead);
        if (!adr.IsEmpty() && !label.IsEmpty()) {
            line(u"ADR", parameter, adr.Text(), 1);
            line(u"LABEL", parameter, label.Text(), 1);
        }
    };

    line(u"BEGIN", nullptr, u"VCARD", 0);
    line(u"VERSION", nullptr, u"2.1", 0);

    // N: last;first;middle;title;suffix, without the trailing separators.
    if (ok) {
        Value name;
        const WCHAR* part;
        Read r = texts.Get(kLast, part);
        ok = r != Read::OutOfMemory && (r == Read::Failed || name.AddPart(part));
        size_t keep = name.Length();  // the value ends after its last non-empty part
        for (Field f : {kFirst, kMiddle, kTitle, kSuffix}) {
            if (!ok)
                break;
            r = texts.Get(f, part);
            ok = r != Read::OutOfMemory && name.Add(u";") &&
                 (r == Read::Failed || name.AddPart(part));
            if (ok && r == Read::Done && *part)
                keep = name.Length();
        }
        name.Cut(keep);
        if (ok && !name.IsEmpty())
            line(u"N", nullptr, name.Text(), 0);
    }
    field(u"FN", nullptr, kFileAs, 0);
    numbered(u"NICKNAME", nullptr, kNickname);

    // ORG, then DEPT and the second ORG that carries the department.
    if (ok) {
        const WCHAR* company;
        Read r = texts.Get(kCompany, company);
        ok = r != Read::OutOfMemory;
        if (r == Read::Done) {
            const size_t n = TrimmedLength(company, u';');
            Value org;
            if (n > 0)
                ok = org.AddPart(company, n) && line(u"ORG", nullptr, org.Text(), 0);
        }
    }
    const WCHAR* department = nullptr;
    if (field(u"DEPT", nullptr, kDepartment, 0, false, &department)) {
        Value org;
        if (!org.Add(u";") || !org.AddPart(department))
            ok = false;
        line(u"ORG", nullptr, org.Text(), 0);
    }
    field(u"TITLE", nullptr, kJobTitle, 0);
    field(u"NOTE", nullptr, kBody, 1);
    field(u"TEL", u"PREF;WORK", kBusinessTel, 0, true);
    field(u"TEL", u"WORK", kBusiness2Tel, 0);
    field(u"TEL", u"PREF;HOME", kHomeTel, 0, true);
    field(u"TEL", u"HOME", kHome2Tel, 0);
    field(u"TEL", u"CELL", kMobileTel, 0);
    field(u"TEL", u"CAR", kCarTel, 0);
    field(u"TEL", u"PAGER", kPager, 0);
    field(u"TEL", u"RADIO", kRadioTel, 0);
    field(u"TEL", u"WORK;FAX", kBusinessFax, 0);
    field(u"TEL", u"HOME;FAX", kHomeFax, 0);
    field(u"X-MICROSOFT-ASST_TEL", nullptr, kAssistantTel, 0);
    field(u"X-MICROSOFT-ASSISTANT", nullptr, kAssistant, 0);
    const WCHAR* officeText = nullptr;
    bool officeWritten = field(u"X-MICROSOFT-OFFICELOC", nullptr, kOffice, 0, false, &officeText);
    if (officeWritten)
        ok = ok && office.Add(officeText);

    address(u"WORK",
            {kBusinessStreet, kBusinessCity, kBusinessState, kBusinessPostalCode,
             kBusinessCountry},
            true, officeWritten);
    address(u"HOME", {kHomeStreet, kHomeCity, kHomeState, kHomePostalCode, kHomeCountry}, false,
            false);
    address(u"POSTAL", {kOtherStreet, kOtherCity, kOtherState, kOtherPostalCode, kOtherCountry},
            false, false);

    field(u"URL", nullptr, kWebPage, 0);
    date(u"BDAY", &IContact::get_Birthday);
    date(u"ANNIVERSARY", &IContact::get_Anniversary);
    field(u"SPOUSE", nullptr, kSpouse, 0);
    field(u"CHILDREN", nullptr, kChildren, 0);
    field(u"CATEGORIES", nullptr, kCategories, 0);
    field(u"EMAIL", u"PREF", kEmail1, 0);
    field(u"EMAIL", u"HOME", kEmail2, 0);
    field(u"EMAIL", u"WORK", kEmail3, 0);
    for (Numbered im : {kIm1, kIm2, kIm3})
        numbered(u"EMAIL", u"IM", im);
    numbered(u"TEL", u"COMPANY", kCompanyTel);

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
    BYTE chunk[kChunk];
    if (ok && generic) {
        const WCHAR* tone;
        Read r = readNumbered(kRingTone, tone);
        if (r == Read::OutOfMemory)
            ok = false;
        else if (r == Read::Done && *tone) {
            HANDLE sound = CreateFileW(tone, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
            ok = sound != INVALID_HANDLE_VALUE && ce_fwprintf(file, u"SOUND:") > 0;
            for (DWORD got = kChunk; ok && got == kChunk;) {
                got = 0;
                ok = ReadFile(sound, chunk, kChunk, &got, nullptr) &&
                     (got == 0 || ce_fwrite(chunk, 1, got, file) == got);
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
        for (ULONG got = kChunk; ok && got == kChunk;) {
            got = 0;
            ok = SUCCEEDED(picture->Read(chunk, kChunk, &got)) && got <= kChunk;
            if (ok && got > 0) {
                if (!started)
                    ok = ce_fwprintf(file, u"PHOTO:") > 0;
                started = true;
                ok = ok && ce_fwrite(chunk, 1, got, file) == got;
            }
        }
        if (ok && started)
            ok = ce_fwprintf(file, u"\n") > 0;
    }

    line(u"END", nullptr, u"VCARD", 0);

    // Lines still buffered reach the file only at the close.
    if (ce_fclose(file) != 0)
        ok = false;
    if (!ok)
        DeleteFileIfPresent(path);
    if (picture)
        picture->Release();
    return ok ? 1 : 0;
}
