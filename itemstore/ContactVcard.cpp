// A contact as a vCard 2.1 file: the property lines in their fixed order,
// then the ring tone and the picture as raw bytes.
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "calendar/DateTime.h"
#include "itemstore/ExportFile.h"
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

using TextGetter = HRESULT (CE_STDMETHODCALLTYPE IContact::*)(BSTR*);
using DateGetter = HRESULT (CE_STDMETHODCALLTYPE IContact::*)(DATE*);

// The parts of the values built from several fields (N, ORG, ADR, LABEL),
// each with its getter and the numbered property that getter reads (the
// object model's getters and GetProps reach the same properties).
enum Part {
    kLast,
    kFirst,
    kMiddle,
    kTitle,
    kSuffix,
    kCompany,
    kBusinessStreet,
    kBusinessCity,
    kBusinessState,
    kBusinessPostalCode,
    kBusinessCountry,
    kHomeStreet,
    kHomeCity,
    kHomeState,
    kHomePostalCode,
    kHomeCountry,
    kOtherStreet,
    kOtherCity,
    kOtherState,
    kOtherPostalCode,
    kOtherCountry,
    kPartCount
};

struct FieldSource {
    TextGetter getter;
    CEPROPID id;
};

constexpr FieldSource kParts[] = {
    {&IContact::get_LastName, kPropLastName},
    {&IContact::get_FirstName, kPropFirstName},
    {&IContact::get_MiddleName, kPropMiddleName},
    {&IContact::get_Title, kPropTitle},
    {&IContact::get_Suffix, kPropSuffix},
    {&IContact::get_CompanyName, kPropCompanyName},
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
};
static_assert(std::size(kParts) == kPartCount, "one source per part");

struct AddressParts {
    Part street, city, state, postalCode, country;
    bool business; // the office location leads the business address
};
constexpr AddressParts kAddresses[] = {
    {kBusinessStreet, kBusinessCity, kBusinessState, kBusinessPostalCode, kBusinessCountry, true},
    {kHomeStreet, kHomeCity, kHomeState, kHomePostalCode, kHomeCountry, false},
    {kOtherStreet, kOtherCity, kOtherState, kOtherPostalCode, kOtherCountry, false},
};

// One line of the vCard, or one group of lines built from several fields.
enum class Kind : uint8_t {
    Fixed,    // name and value as they stand
    Text,     // a contact text on its own line
    Numbered, // a numbered text of the generic item on its own line
    Date,     // a contact date as YYYYMMDD
    Name,     // N from the name parts
    Org,      // ORG from the company
    Address,  // ADR and LABEL of one address
    Revision, // REV: now, in UTC
};
// What a written text line does besides its line.
enum class Then : uint8_t { Nothing, DepartmentOrg, KeepOffice };

struct LineRow {
    Kind kind;
    const WCHAR* name;
    const WCHAR* parameter;
    TextGetter text; // Text: the getter, with the property it reads in `id`
    CEPROPID id;     // Text and Numbered
    DateGetter date;
    const WCHAR* value; // Fixed
    uint8_t quotedPrintable;
    bool evenEmpty; // Text: written when empty too
    Then then;
    uint8_t address; // Address: the row of kAddresses
};

constexpr LineRow Fixed(const WCHAR* name, const WCHAR* value) {
    return {Kind::Fixed, name, nullptr, nullptr, 0, nullptr, value, 0, false, Then::Nothing, 0};
}
constexpr LineRow Text(const WCHAR* name, const WCHAR* parameter, TextGetter getter, CEPROPID id,
                       uint8_t quotedPrintable = 0, bool evenEmpty = false,
                       Then then = Then::Nothing) {
    return {Kind::Text,      name,      parameter, getter, id, nullptr, nullptr,
            quotedPrintable, evenEmpty, then,      0};
}
constexpr LineRow Numbered(const WCHAR* name, const WCHAR* parameter, CEPROPID id) {
    return {Kind::Numbered, name, parameter, nullptr,       id, nullptr,
            nullptr,        0,    false,     Then::Nothing, 0};
}
constexpr LineRow Date(const WCHAR* name, DateGetter getter) {
    return {Kind::Date, name, nullptr, nullptr, 0, getter, nullptr, 0, false, Then::Nothing, 0};
}
constexpr LineRow Built(Kind kind, const WCHAR* parameter = nullptr, uint8_t address = 0) {
    return {kind,    nullptr, parameter, nullptr,       0,      nullptr,
            nullptr, 0,       false,     Then::Nothing, address};
}

// The vCard's property lines in their fixed order; the media and END follow.
// A contact field on a line of its own is one row here.
constexpr LineRow kLines[] = {
    Fixed(u"BEGIN", u"VCARD"),
    Fixed(u"VERSION", u"2.1"),
    Built(Kind::Name),
    Text(u"FN", nullptr, &IContact::get_FileAs, kPropFileAs),
    Numbered(u"NICKNAME", nullptr, kPropNickname),
    Built(Kind::Org),
    Text(u"DEPT", nullptr, &IContact::get_Department, kPropDepartment, 0, false,
         Then::DepartmentOrg),
    Text(u"TITLE", nullptr, &IContact::get_JobTitle, kPropJobTitle),
    Text(u"NOTE", nullptr, &IContact::get_Body, kPropBody, 1),
    Text(u"TEL", u"PREF;WORK", &IContact::get_BusinessTelephoneNumber, kPropBusinessTelephoneNumber,
         0, true),
    Text(u"TEL", u"WORK", &IContact::get_Business2TelephoneNumber, kPropBusiness2TelephoneNumber),
    Text(u"TEL", u"PREF;HOME", &IContact::get_HomeTelephoneNumber, kPropHomeTelephoneNumber, 0,
         true),
    Text(u"TEL", u"HOME", &IContact::get_Home2TelephoneNumber, kPropHome2TelephoneNumber),
    Text(u"TEL", u"CELL", &IContact::get_MobileTelephoneNumber, kPropMobileTelephoneNumber),
    Text(u"TEL", u"CAR", &IContact::get_CarTelephoneNumber, kPropCarTelephoneNumber),
    Text(u"TEL", u"PAGER", &IContact::get_PagerNumber, kPropPagerNumber),
    Text(u"TEL", u"RADIO", &IContact::get_RadioTelephoneNumber, kPropRadioTelephoneNumber),
    Text(u"TEL", u"WORK;FAX", &IContact::get_BusinessFaxNumber, kPropBusinessFaxNumber),
    Text(u"TEL", u"HOME;FAX", &IContact::get_HomeFaxNumber, kPropHomeFaxNumber),
    Text(u"X-MICROSOFT-ASST_TEL", nullptr, &IContact::get_AssistantTelephoneNumber,
         kPropAssistantTelephoneNumber),
    Text(u"X-MICROSOFT-ASSISTANT", nullptr, &IContact::get_AssistantName, kPropAssistantName),
    Text(u"X-MICROSOFT-OFFICELOC", nullptr, &IContact::get_OfficeLocation, kPropOfficeLocation, 0,
         false, Then::KeepOffice),
    Built(Kind::Address, u"WORK", 0),
    Built(Kind::Address, u"HOME", 1),
    Built(Kind::Address, u"POSTAL", 2),
    Text(u"URL", nullptr, &IContact::get_WebPage, kPropWebPage),
    Date(u"BDAY", &IContact::get_Birthday),
    Date(u"ANNIVERSARY", &IContact::get_Anniversary),
    Text(u"SPOUSE", nullptr, &IContact::get_Spouse, kPropSpouse),
    Text(u"CHILDREN", nullptr, &IContact::get_Children, kPropChildren),
    Text(u"CATEGORIES", nullptr, &IContact::get_Categories, kPropCategories),
    Text(u"EMAIL", u"PREF", &IContact::get_Email1Address, kPropEmail1Address),
    Text(u"EMAIL", u"HOME", &IContact::get_Email2Address, kPropEmail2Address),
    Text(u"EMAIL", u"WORK", &IContact::get_Email3Address, kPropEmail3Address),
    Numbered(u"EMAIL", u"IM", kPropIm1Address),
    Numbered(u"EMAIL", u"IM", kPropIm2Address),
    Numbered(u"EMAIL", u"IM", kPropIm3Address),
    Numbered(u"TEL", u"COMPANY", kPropCompanyTelephoneNumber),
    Built(Kind::Revision),
};

constexpr size_t RowsOf(Kind kind) {
    size_t n = 0;
    for (const LineRow& row : kLines)
        n += row.kind == kind;
    return n;
}

// Every contact text the vCard reads: the parts, then the text rows in
// their order (a text row's text is at kPartCount + its place among them).
constexpr size_t kTextCount = kPartCount + RowsOf(Kind::Text);
constexpr auto kTexts = [] {
    std::array<FieldSource, kTextCount> texts{};
    size_t n = 0;
    for (const FieldSource& part : kParts)
        texts[n++] = part;
    for (const LineRow& row : kLines)
        if (row.kind == Kind::Text)
            texts[n++] = {row.text, row.id};
    return texts;
}();

// The generic item's texts: the numbered rows in their order, then the ring
// tone's path.
constexpr size_t kNumberedCount = RowsOf(Kind::Numbered) + 1;
constexpr size_t kRingTone = kNumberedCount - 1;
constexpr auto kNumbered = [] {
    std::array<CEPROPID, kNumberedCount> ids{};
    size_t n = 0;
    for (const LineRow& row : kLines)
        if (row.kind == Kind::Numbered)
            ids[n++] = row.id;
    ids[n] = kPropRingTone;
    return ids;
}();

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
        if (hr == HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)) { // buffer too small, no realloc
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
        CEPROPID ids[kTextCount];
        for (size_t i = 0; i < kTextCount; ++i)
            ids[i] = kTexts[i].id;
        // Through the contact's own IItem: the same object, so the values its
        // getters answer.
        IItem* own = nullptr;
        if (SUCCEEDED(contact->QueryInterface(IID_IItem, reinterpret_cast<void**>(&own))) && own) {
            block_.Read(own, ids, kTextCount);
            own->Release();
        }
    }

    // The text at `index` of kTexts.
    Read Get(size_t index, const WCHAR*& text) {
        if (block_.Holds()) {
            const WCHAR* t = block_.Text(static_cast<int>(index));
            text = t ? t : u""; // what the getter answers for a field never set
            return Read::Done;
        }
        Read r = ReadText(contact_, kTexts[index].getter, slot_);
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
    WCHAR local_[kLocal]; // terminated where the value ends
    WCHAR* text_ = local_;
    size_t length_ = 0;
    size_t capacity_ = kLocal; // characters, the terminator included
};

// The length of `text` without the `c` characters that end it.
size_t TrimmedLength(const WCHAR* text, WCHAR c) {
    size_t n = ce_wcslen(text);
    while (n > 0 && text[n - 1] == c)
        --n;
    return n;
}

} // namespace

// One contact's vCard written to an open export file: the lines of kLines,
// then the media. Every write goes through the file, which stops writing
// after the first failure. Out of memory in a read ends the export.
class ContactVcardWriter {
  public:
    ContactVcardWriter(ULC_Poom& poom, ExportFile& out, IContact* contact, IItem* generic)
        : poom_(poom), out_(out), contact_(contact), generic_(generic), texts_(contact) {
        if (generic)
            numberedTexts_.Read(generic, kNumbered.data(), kNumberedCount);
    }
    ~ContactVcardWriter() {
        if (picture_)
            picture_->Release();
    }
    ContactVcardWriter(const ContactVcardWriter&) = delete;
    ContactVcardWriter& operator=(const ContactVcardWriter&) = delete;

    void WriteLines() {
        size_t text = kPartCount, numbered = 0;
        for (const LineRow& row : kLines) {
            switch (row.kind) {
            case Kind::Fixed:
                out_.Line(row.name, nullptr, row.value, 0);
                break;
            case Kind::Text:
                WriteText(row, text++);
                break;
            case Kind::Numbered:
                WriteNumbered(row, numbered++);
                break;
            case Kind::Date:
                WriteDate(row);
                break;
            case Kind::Name:
                WriteName();
                break;
            case Kind::Org:
                WriteOrg();
                break;
            case Kind::Address:
                WriteAddress(row.parameter, kAddresses[row.address]);
                break;
            case Kind::Revision:
                WriteRevision();
                break;
            }
        }
    }

    // The ring tone and the picture as raw bytes, each after its name. They
    // go through the same stream; a write or read that fails there fails the
    // export like a line would, since the file would otherwise hold a cut
    // sound or picture.
    void WriteMedia() {
        if (out_.Ok() && generic_) {
            const WCHAR* tone;
            Read r = ReadNumbered(kRingTone, tone);
            if (r == Read::OutOfMemory)
                out_.Fail();
            else if (r == Read::Done && *tone)
                WriteSound(tone);
        }
        HRESULT opened = out_.Ok() && generic_
                             ? generic_->OpenProperty(kPictureStream, kReadWrite, &picture_)
                             : E_FAIL;
        if (opened == E_OUTOFMEMORY)
            out_.Fail(); // a picture that is there but could not be opened
        if (out_.Ok() && SUCCEEDED(opened) && picture_) {
            bool started = false;
            for (ULONG got = kChunk; out_.Ok() && got == kChunk;) {
                got = 0;
                if (out_.Check(SUCCEEDED(picture_->Read(chunk_, kChunk, &got)) && got <= kChunk) &&
                    got > 0) {
                    if (!started)
                        out_.Text(u"PHOTO:");
                    started = true;
                    out_.Bytes(chunk_, got);
                }
            }
            if (started)
                out_.Text(u"\n");
        }
    }

  private:
    // A contact text on its line: skipped when the read fails, and when the
    // value is empty unless the row says otherwise.
    void WriteText(const LineRow& row, size_t index) {
        if (!out_.Ok())
            return;
        const WCHAR* value;
        Read r = texts_.Get(index, value);
        if (r == Read::OutOfMemory) {
            out_.Fail();
            return;
        }
        if (r == Read::Failed || (!*value && !row.evenEmpty))
            return;
        if (!out_.Line(row.name, row.parameter, value, row.quotedPrintable))
            return;
        if (row.then == Then::DepartmentOrg) {
            // A second ORG carries the department.
            Value org;
            if (!org.Add(u";") || !org.AddPart(value))
                out_.Fail();
            out_.Line(u"ORG", nullptr, org.Text(), 0);
        } else if (row.then == Then::KeepOffice) {
            officeWritten_ = true;
            out_.Check(office_.Add(value));
        }
    }

    // A numbered string of the generic item: Failed also when the item
    // lacks it or there is no generic item.
    Read ReadNumbered(size_t index, const WCHAR*& value) {
        value = u"";
        if (!generic_)
            return Read::Failed;
        if (numberedTexts_.Holds()) {
            const WCHAR* t = numberedTexts_.Text(static_cast<int>(index));
            if (!t)
                return Read::Failed;
            value = t;
            return Read::Done;
        }
        long hr = poom_.GetItemProps(generic_, kNumbered[index], work_);
        value = work_;
        return hr == E_OUTOFMEMORY ? Read::OutOfMemory : FAILED(hr) ? Read::Failed : Read::Done;
    }

    void WriteNumbered(const LineRow& row, size_t index) {
        if (!out_.Ok() || !generic_)
            return;
        const WCHAR* value;
        Read r = ReadNumbered(index, value);
        if (r == Read::OutOfMemory)
            out_.Fail();
        else if (r == Read::Done && *value)
            out_.Line(row.name, row.parameter, value, 0);
    }

    void WriteDate(const LineRow& row) {
        if (!out_.Ok())
            return;
        DATE value = 0;
        SYSTEMTIME t;
        const bool read = SUCCEEDED((contact_->*row.date)(&value));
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
        out_.Line(row.name, nullptr, text, 0);
    }

    // N: last;first;middle;title;suffix, without the trailing separators.
    void WriteName() {
        if (!out_.Ok())
            return;
        Value name;
        const WCHAR* part;
        Read r = texts_.Get(kLast, part);
        bool grown = r != Read::OutOfMemory && (r == Read::Failed || name.AddPart(part));
        size_t keep = name.Length(); // the value ends after its last non-empty part
        for (Part p : {kFirst, kMiddle, kTitle, kSuffix}) {
            if (!grown)
                break;
            r = texts_.Get(p, part);
            grown = r != Read::OutOfMemory && name.Add(u";") &&
                    (r == Read::Failed || name.AddPart(part));
            if (grown && r == Read::Done && *part)
                keep = name.Length();
        }
        name.Cut(keep);
        if (out_.Check(grown) && !name.IsEmpty())
            out_.Line(u"N", nullptr, name.Text(), 0);
    }

    // ORG: the company without the separators that end it.
    void WriteOrg() {
        if (!out_.Ok())
            return;
        const WCHAR* company;
        Read r = texts_.Get(kCompany, company);
        if (!out_.Check(r != Read::OutOfMemory) || r != Read::Done)
            return;
        const size_t n = TrimmedLength(company, u';');
        Value org;
        if (n > 0)
            out_.Check(org.AddPart(company, n) && out_.Line(u"ORG", nullptr, org.Text(), 0));
    }

    // ADR and LABEL of one address, both or neither. The business address
    // starts with the office location when its line was written.
    void WriteAddress(const WCHAR* parameter, const AddressParts& g) {
        if (!out_.Ok())
            return;
        const bool withOffice = g.business && officeWritten_;
        Value adr;
        // The label starts as the ADR value up to the street, unescaped: it
        // is text for people, not a structured value.
        Value start;
        bool grown = withOffice ? start.Add(u";") && start.Add(office_) && start.Add(u";")
                                : start.Add(u";;");
        grown =
            grown && (withOffice ? adr.Add(u";") && adr.AddPart(office_.Text(), office_.Length()) &&
                                       adr.Add(u";")
                                 : adr.Add(u";;"));
        // The ADR value ends after its last non-empty component.
        size_t keep = withOffice && grown ? adr.Length() - 1 : 0;
        const WCHAR* part;
        Read r = texts_.Get(g.street, part);
        if (r == Read::Done) {
            grown = grown && adr.AddPart(part);
            if (*part)
                keep = adr.Length();
            grown = grown && label_.Assign(start) && label_.Add(part);
        }
        bool cityRead = false, stateRead = false;
        const Part rest[4] = {g.city, g.state, g.postalCode, g.country};
        for (int i = 0; i < 4 && grown && r != Read::OutOfMemory; ++i) {
            const Read read = texts_.Get(rest[i], part);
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
            // The label's separator before each part: a line of its own for
            // the city and the country, "," after a city for the state, a
            // space before the postal code on the city's or state's line.
            const WCHAR* separator = u"\r\n";
            if (i == 1)
                separator = cityRead ? u"," : u"\r\n";
            else if (i == 2)
                separator = cityRead || stateRead ? u" " : u"\r\n";
            cityRead = cityRead || i == 0;
            stateRead = stateRead || i == 1;
            if (i != 2 || *part)
                grown = grown && label_.Add(separator) && label_.Add(part);
        }
        if (!out_.Check(grown && r != Read::OutOfMemory))
            return;
        adr.Cut(keep);
        size_t lead = 0;
        const WCHAR* labelText = label_.Text();
        while (lead < label_.Length() && (labelText[lead] == u'\r' || labelText[lead] == u'\n'))
            ++lead;
        label_.DropFront(lead);
        if (!adr.IsEmpty() && !label_.IsEmpty()) {
            out_.Line(u"ADR", parameter, adr.Text(), 1);
            out_.Line(u"LABEL", parameter, label_.Text(), 1);
        }
    }

    void WriteRevision() {
        if (!out_.Ok())
            return;
        SYSTEMTIME now;
        GetLocalTime(&now);
        poom_.FormatTimeString(now, work_, 1, 1);
        out_.Check(!work_.IsEmpty() && out_.Line(u"REV", nullptr, work_, 0));
    }

    void WriteSound(const WCHAR* tone) {
        HANDLE sound = CreateFileW(tone, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        out_.Check(sound != INVALID_HANDLE_VALUE) && out_.Text(u"SOUND:");
        for (DWORD got = kChunk; out_.Ok() && got == kChunk;) {
            got = 0;
            if (out_.Check(ReadFile(sound, chunk_, kChunk, &got, nullptr)) && got > 0)
                out_.Bytes(chunk_, got);
        }
        out_.Text(u"\n");
        if (sound != INVALID_HANDLE_VALUE)
            CloseHandle(sound);
    }

    ULC_Poom& poom_;
    ExportFile& out_;
    IContact* contact_;
    IItem* generic_;
    ContactTexts texts_;
    PropertyBlock<64> numberedTexts_;
    CString work_;
    Value office_, label_; // the label is kept from one address to the next
    bool officeWritten_ = false;
    IStream* picture_ = nullptr;
    BYTE chunk_[kChunk];
};

int ULC_Poom::ExportVCard(IContact* contact, IItem* generic, const WCHAR* path) {
    if (!contact || !path)
        return 0;
    ExportFile out(*this, path);
    if (!out.IsOpen())
        return 0;
    ContactVcardWriter writer(*this, out, contact, generic);
    writer.WriteLines();
    writer.WriteMedia();
    out.Line(u"END", nullptr, u"VCARD", 0);
    return out.Close();
}
