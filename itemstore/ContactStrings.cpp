// The contact's display strings: 59 fields by a fixed numbering, all at once
// or one at a time, both read through one table.

#include "calendar/DateTime.h"
#include "platform/ce/comref.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/com.h"
#include "platform/ce/pimstore.h"

namespace {

// Turns a stored contact into display text, driven by a table that says for each field number
// whether a text getter, a date getter or a property id supplies it. Both public methods open the
// contact by its identifier as a ContactView, which holds the references until they return, and
// pass table rows to ReadField together with a lambda that reaches GetItemProps. One walks the
// whole table into the caller's array, the other reads a single row. A field that cannot be read
// leaves the caller's string as it was, and the result tells only whether the contact was opened.
enum class Source { Text, Date, Generic };

typedef HRESULT (CE_STDMETHODCALLTYPE IContact::*TextGetter)(BSTR*);
typedef HRESULT (CE_STDMETHODCALLTYPE IContact::*DateGetter)(DATE*);

struct ContactField {
    Source source;
    TextGetter text;   // Source::Text
    DateGetter date;   // Source::Date
    CEPROPID property; // Source::Generic
    bool phone;        // the array form removes its spaces
};

constexpr ContactField Text(TextGetter getter, bool phone = false) {
    return {Source::Text, getter, nullptr, 0, phone};
}
constexpr ContactField Date(DateGetter getter) {
    return {Source::Date, nullptr, getter, 0, false};
}
constexpr ContactField Generic(CEPROPID property, bool phone = false) {
    return {Source::Generic, nullptr, nullptr, property, phone};
}
constexpr bool kPhone = true;

// Indexed by field number; the messaging client relies on the numbering.
constexpr ContactField kFields[] = {
    Text(&IContact::get_FileAs),                           // 0
    Text(&IContact::get_Title),                            // 1
    Text(&IContact::get_FirstName),                        // 2
    Text(&IContact::get_MiddleName),                       // 3
    Text(&IContact::get_LastName),                         // 4
    Generic(kPropNickname),                                // 5
    Text(&IContact::get_Suffix),                           // 6
    Text(&IContact::get_JobTitle),                         // 7
    Text(&IContact::get_Department),                       // 8
    Text(&IContact::get_CompanyName),                      // 9
    Text(&IContact::get_BusinessTelephoneNumber, kPhone),  // 10
    Text(&IContact::get_BusinessFaxNumber, kPhone),        // 11
    Generic(0x10C0001F),                                   // 12
    Text(&IContact::get_BusinessAddressStreet),            // 13
    Text(&IContact::get_BusinessAddressCity),              // 14
    Text(&IContact::get_BusinessAddressState),             // 15
    Text(&IContact::get_BusinessAddressPostalCode),        // 16
    Text(&IContact::get_BusinessAddressCountry),           // 17
    Generic(kPropIm1Address),                              // 18
    Text(&IContact::get_Email1Address),                    // 19
    Text(&IContact::get_MobileTelephoneNumber, kPhone),    // 20
    Text(&IContact::get_WebPage),                          // 21
    Text(&IContact::get_OfficeLocation),                   // 22
    Text(&IContact::get_HomeTelephoneNumber, kPhone),      // 23
    Generic(0x10D0001F),                                   // 24
    Text(&IContact::get_HomeAddressStreet),                // 25
    Text(&IContact::get_HomeAddressCity),                  // 26
    Text(&IContact::get_HomeAddressState),                 // 27
    Text(&IContact::get_HomeAddressPostalCode),            // 28
    Text(&IContact::get_HomeAddressCountry),               // 29
    Text(&IContact::get_Categories),                       // 30
    Generic(0x10E0001F),                                   // 31
    Text(&IContact::get_OtherAddressStreet),               // 32
    Text(&IContact::get_OtherAddressCity),                 // 33
    Text(&IContact::get_OtherAddressState),                // 34
    Text(&IContact::get_OtherAddressPostalCode),           // 35
    Text(&IContact::get_OtherAddressCountry),              // 36
    Text(&IContact::get_PagerNumber, kPhone),              // 37
    Text(&IContact::get_CarTelephoneNumber, kPhone),       // 38
    Text(&IContact::get_HomeFaxNumber, kPhone),            // 39
    Generic(kPropCompanyTelephoneNumber, kPhone),          // 40
    Text(&IContact::get_Business2TelephoneNumber, kPhone), // 41
    Text(&IContact::get_Home2TelephoneNumber, kPhone),     // 42
    Text(&IContact::get_RadioTelephoneNumber, kPhone),     // 43
    Generic(kPropIm2Address),                              // 44
    Generic(kPropIm3Address),                              // 45
    Text(&IContact::get_Email2Address),                    // 46
    Text(&IContact::get_Email3Address),                    // 47
    Text(&IContact::get_AssistantName),                    // 48
    Text(&IContact::get_AssistantTelephoneNumber, kPhone), // 49
    Generic(0x008D001F),                                   // 50
    Generic(0x00AA001F),                                   // 51
    Generic(0x00AB001F),                                   // 52
    Generic(0x00A9001F),                                   // 53
    Date(&IContact::get_Birthday),                         // 54
    Date(&IContact::get_Anniversary),                      // 55
    Text(&IContact::get_Spouse),                           // 56
    Text(&IContact::get_Children),                         // 57
    Text(&IContact::get_Body),                             // 58
};
constexpr int kFieldCount = static_cast<int>(sizeof kFields / sizeof kFields[0]);
static_assert(kFieldCount == kContactDisplayStrings, "fields 0 to 58");

// Reads one field into `value`, a fresh string; true when it holds the
// field. A copy that runs out of memory counts as a failed read, so the
// caller's element is never replaced by a truncated or emptied value.
template <class GenericRead>
bool ReadField(IContact* contact, IItem* generic, const ContactField& field, CString& value,
               GenericRead readGeneric) {
    switch (field.source) {
    case Source::Text: {
        BSTR text = nullptr;
        if (FAILED((contact->*field.text)(&text)))
            return false;
        bool copied = true;
        if (text && text[0]) {
            value = text;
            copied = !value.IsEmpty();
        }
        SysFreeString(text);
        return copied;
    }
    case Source::Date: {
        DATE date = 0;
        const HRESULT hr = (contact->*field.date)(&date);
        SYSTEMTIME day;
        if (!ConvertStoreDate(SUCCEEDED(hr), date, &day) || day.wYear < 1900 || day.wYear > 2999 ||
            day.wMonth < 1 || day.wMonth > 12 || day.wDay < 1 || day.wDay > 31)
            return false;
        value.Format(u"%4d-%02d-%02d", static_cast<int>(day.wYear), static_cast<int>(day.wMonth),
                     static_cast<int>(day.wDay));
        return !value.IsEmpty();
    }
    case Source::Generic:
        return SUCCEEDED(readGeneric(generic, field.property, value));
    }
    return false;
}

// The three views of one contact that the display strings read, released
// together. Identifiers of every kind share one space: another kind is not
// read through the contact interface.
class ContactView {
  public:
    explicit ContactView(IDispatch* item) : item_(item) {}

    bool Found() const { return static_cast<bool>(item_); }
    // Takes the generic item's reference; true when it is there and the item
    // is a contact.
    bool Complete(IItem* generic) {
        *generic_.Out() = generic;
        return generic_ && SUCCEEDED(item_->QueryInterface(IID_IContact, contact_.OutVoid())) &&
               contact_;
    }
    IContact* Contact() const { return contact_.Get(); }
    IItem* Generic() const { return generic_.Get(); }

  private:
    // Released in the reverse order: contact, generic item, item.
    ComRef<IDispatch> item_;
    ComRef<IItem> generic_;
    ComRef<IContact> contact_;
};

} // namespace

// `texts` must have room for all 59 elements, since nothing here can check its length.
int ULC_Poom::GetContactItemString(long oid, CString* texts) {
    if (!texts)
        return 0;
    ContactView view(GetIFromOid(oid));
    // The order matters: when no item is found, `||` stops before the generic item is fetched and
    // before Complete would use the null item.
    if (!view.Found() || !view.Complete(GetItemFromOid(oid)))
        return 0;
    // ReadField is a free function, so the lambda lends it this object's GetItemProps.
    auto readGeneric = [this](IItem* from, CEPROPID property, CString& value) {
        return GetItemProps(from, property, value);
    };
    for (int n = 0; n < kFieldCount; ++n) {
        // Must be new in each round. ReadField does not touch `value` for an empty text, so a
        // reused string would carry the preceding field's text into this one.
        CString value;
        if (!ReadField(view.Contact(), view.Generic(), kFields[n], value, readGeneric))
            continue;
        // Removed while the value is still private, so nothing is copied.
        if (kFields[n].phone)
            value.Remove(u' ');
        // A phone read as "555 01 23" is stored as "5550123".
        texts[n] = value;
    }
    return 1;
}

int ULC_Poom::GetSingleContactItemString(long oid, CString* text, int field) {
    if (!text)
        return 0;
    ContactView view(GetIFromOid(oid));
    if (!view.Found() || !view.Complete(GetItemFromOid(oid)))
        return 0;
    if (field >= 0 && field < kFieldCount) {
        auto readGeneric = [this](IItem* from, CEPROPID property, CString& value) {
            return GetItemProps(from, property, value);
        };
        CString value;
        if (ReadField(view.Contact(), view.Generic(), kFields[field], value, readGeneric))
            *text = value; // phones keep their spaces in this form
    }
    return 1;
}
