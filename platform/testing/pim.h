// The PIM store for tests: a fresh store in one call, items made in a few
// lines, per-property faults, and what the store holds or was asked.
// Library code never includes this header.
//
//   ASSERT_TRUE(ce::testing::OpenFreshPimStore());
//   long oid = ce::testing::PimBuilder()
//                  .Contact()
//                  .Set(kPropFirstName, u"Ann")
//                  .Set(kPropBirthday, 29280.0)
//                  .Set(kPropPicture, std::string("\x89PNG", 4))
//                  .Save();
//   long meeting = ce::testing::PimBuilder()
//                      .Appointment()
//                      .Set(kPropMeetingStatus, olMeeting)
//                      .Attendee(u"Bo", u"bo@example.com")
//                      .Set(kPropRecurrenceType, olRecursWeekly)  // makes it recur
//                      .Save();
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ce/pimstore.h"

namespace ce::testing {

// Opens a new empty store in memory in place of any other (ResetPlatform
// closes it again). False only when SQLite cannot make one.
CE_API bool OpenFreshPimStore();

// Every read of this property of this item fails with E_FAIL until cleared:
// its named getter (the kProp* number of the field, kPropOid for get_Oid,
// kPropIsRecurring, kPropRecurrencePattern, kPropRecipients,
// kPropRecipientCount, kPropRecipientName and kPropRecipientAddress for the
// calls they name), GetProps asking for it, and OpenProperty of a stream.
// An unsaved item has identifier 0.
CE_API void FailPropertyRead(long oid, CEPROPID property);
// Every write of it fails with E_FAIL: its named setter, SetProps with it,
// and the Commit of its stream.
CE_API void FailPropertyWrite(long oid, CEPROPID property);
// IRecipients::Item(position) of this item fails with E_FAIL.
CE_API void FailRecipient(long oid, int position);
// Drops all three kinds; ResetPlatform does too.
CE_API void ClearPropertyFaults();
// How long a store opened from now on waits for another process's hold
// (10 s until ResetPlatform, which restores it).
CE_API void SetStoreBusyWait(int milliseconds);

// Application objects logged on to the open store now, and Logoff calls
// since the last reset (Logon calls: CallCount(kStoreLogon)).
CE_API long ActiveStoreLogons();
CE_API long StoreLogoffCalls();

// What the open store holds, read past the object model (and its faults).
CE_API bool StoredItemExists(long oid);
// The text of a CEVT_LPWSTR property; nothing when it is not stored.
CE_API std::optional<std::u16string> StoredText(long oid, CEPROPID property);
// The bytes of a CEVT_BLOB or CEVT_PIM_STREAM property (the picture).
CE_API std::optional<std::string> StoredBytes(long oid, CEPROPID property);
// A number, flag (1 or 0) or date of the other types.
CE_API std::optional<double> StoredNumber(long oid, CEPROPID property);

// Makes items straight in the open store, without the object model, so no
// fault point counts or fires. Each Set checks the value against the type in
// the property's number: text for CEVT_LPWSTR; an integer for the integer
// types and CEVT_BOOL (non-zero is true); a double (or an integer) for
// CEVT_R8 dates; bytes for CEVT_BLOB and CEVT_PIM_STREAM. Any property
// number may be set, the named fields' kProp* numbers and numbered ones
// alike; the recurrence fields (kPropRecurrence*) make the item recur once
// kPropRecurrenceType is set.
class CE_API PimBuilder {
  public:
    // Starts a new item of the kind; an unsaved one before it is dropped.
    PimBuilder& Contact();
    PimBuilder& Appointment();
    PimBuilder& Task();

    PimBuilder& Set(CEPROPID property, std::u16string_view text);
    PimBuilder& Set(CEPROPID property, int number);
    PimBuilder& Set(CEPROPID property, long number);
    PimBuilder& Set(CEPROPID property, long long number);
    PimBuilder& Set(CEPROPID property, double number);
    PimBuilder& Set(CEPROPID property, const std::string& bytes);
    // Appends an attendee (appointments).
    PimBuilder& Attendee(std::u16string_view name, std::u16string_view address);

    // Writes the item; its identifier, or 0 when no store is open, no kind
    // was chosen or a Set did not fit its property (Error() says which).
    long Save();
    const std::string& Error() const { return error_; }

  private:
    PimBuilder& Number(CEPROPID property, long long number, bool integral, double real);
    PimBuilder& Fail(CEPROPID property, const char* what);

    struct Value {
        CEPROPID property;
        long long number;
        double real;
        std::u16string text;
        std::string bytes;
    };
    struct Person {
        std::u16string name;
        std::u16string address;
    };
    int kind_ = 0;
    std::vector<Value> values_;
    std::vector<Person> attendees_;
    std::string error_;
};

} // namespace ce::testing
