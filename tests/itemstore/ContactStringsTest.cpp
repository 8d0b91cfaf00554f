#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "itemstore/ULC_Poom.h"
#include "platform/ce/pimstore.h"
#include "platform/ce/time.h"
#include "platform/testing/pim.h"
#include "platform/testing/testing.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/StringHelpers.h"
#include "tests/support/ULC_TestAccess.h"

using ulctest::Text;
namespace ct = ce::testing;

namespace {

// Also the index of the canary slot in ReadArray: fields 0 to 58 are real, slot 59 is the extra
// one. SetUp checks it against the table's size, so a row added without changing this number stops
// the tests at once.
constexpr int kFields = 59;
const std::u16string kSentinel = u"sentinel";

enum Kind { kText, kPhone, kDate };

// The number serves both as the index into the array form and as the field argument of the single
// form, so a row ties both reads to one stored property.
struct Field {
    int number;
    CEPROPID property;
    Kind kind;
};

// The numbering the messaging client shows, field by field.
const std::vector<Field> kTable = {
    {0, kPropFileAs, kText},
    {1, kPropTitle, kText},
    {2, kPropFirstName, kText},
    {3, kPropMiddleName, kText},
    {4, kPropLastName, kText},
    {5, kPropNickname, kText},
    {6, kPropSuffix, kText},
    {7, kPropJobTitle, kText},
    {8, kPropDepartment, kText},
    {9, kPropCompanyName, kText},
    {10, kPropBusinessTelephoneNumber, kPhone},
    {11, kPropBusinessFaxNumber, kPhone},
    {12, 0x10C0001F, kText},
    {13, kPropBusinessAddressStreet, kText},
    {14, kPropBusinessAddressCity, kText},
    {15, kPropBusinessAddressState, kText},
    {16, kPropBusinessAddressPostalCode, kText},
    {17, kPropBusinessAddressCountry, kText},
    {18, kPropIm1Address, kText},
    {19, kPropEmail1Address, kText},
    {20, kPropMobileTelephoneNumber, kPhone},
    {21, kPropWebPage, kText},
    {22, kPropOfficeLocation, kText},
    {23, kPropHomeTelephoneNumber, kPhone},
    {24, 0x10D0001F, kText},
    {25, kPropHomeAddressStreet, kText},
    {26, kPropHomeAddressCity, kText},
    {27, kPropHomeAddressState, kText},
    {28, kPropHomeAddressPostalCode, kText},
    {29, kPropHomeAddressCountry, kText},
    {30, kPropCategories, kText},
    {31, 0x10E0001F, kText},
    {32, kPropOtherAddressStreet, kText},
    {33, kPropOtherAddressCity, kText},
    {34, kPropOtherAddressState, kText},
    {35, kPropOtherAddressPostalCode, kText},
    {36, kPropOtherAddressCountry, kText},
    {37, kPropPagerNumber, kPhone},
    {38, kPropCarTelephoneNumber, kPhone},
    {39, kPropHomeFaxNumber, kPhone},
    {40, kPropCompanyTelephoneNumber, kPhone},
    {41, kPropBusiness2TelephoneNumber, kPhone},
    {42, kPropHome2TelephoneNumber, kPhone},
    {43, kPropRadioTelephoneNumber, kPhone},
    {44, kPropIm2Address, kText},
    {45, kPropIm3Address, kText},
    {46, kPropEmail2Address, kText},
    {47, kPropEmail3Address, kText},
    {48, kPropAssistantName, kText},
    {49, kPropAssistantTelephoneNumber, kPhone},
    {50, 0x008D001F, kText},
    {51, 0x00AA001F, kText},
    {52, 0x00AB001F, kText},
    {53, 0x00A9001F, kText},
    {54, kPropBirthday, kDate},
    {55, kPropAnniversary, kDate},
    {56, kPropSpouse, kText},
    {57, kPropChildren, kText},
    {58, kPropBody, kText},
};

// Good for 0 to 99 only: 7 gives 07 and 58 gives 58. The fixed width keeps the phone and text
// values of different fields distinct and equally long.
std::u16string TwoDigits(int n) {
    return {static_cast<char16_t>(u'0' + n / 10), static_cast<char16_t>(u'0' + n % 10)};
}

// Goes through SYSTEMTIME so the tests can name calendar days; the hour becomes the fraction of
// the day, so 18 adds 0.75 to the day's number.
DATE DateOf(WORD year, WORD month, WORD day, WORD hour = 0) {
    SYSTEMTIME t = {};
    t.wYear = year, t.wMonth = month, t.wDay = day, t.wHour = hour;
    double d = 0;
    EXPECT_TRUE(SystemTimeToVariantTime(&t, &d));
    return d;
}

// Each field's stored value and what the two forms give for it; every value
// is distinct, so a field read from the wrong source shows.
struct Expected {
    std::u16string array, single;
};
// Derives the value from the field number, so writer and checker share one source. Field 10, a
// phone, gives +15550110 for the array and +1 555 01 10 for the single read; field 4 gives "field
// 04 text" for both.
Expected ExpectedFor(const Field& f) {
    switch (f.kind) {
    case kPhone:
        return {u"+155501" + TwoDigits(f.number), u"+1 555 01 " + TwoDigits(f.number)};
    case kDate:
        return f.number == 54 ? Expected{u"1980-02-15", u"1980-02-15"}
                              : Expected{u"2004-11-05", u"2004-11-05"};
    default: {
        std::u16string v = u"field " + TwoDigits(f.number) + u" text";
        return {v, v};
    }
    }
}

long SaveFullContact() {
    ct::PimBuilder b;
    b.Contact();
    for (const Field& f : kTable) {
        if (f.number == 54)
            b.Set(f.property, DateOf(1980, 2, 15));
        else if (f.number == 55)
            b.Set(f.property, DateOf(2004, 11, 5, 18)); // the time is dropped
        else
            b.Set(f.property, ExpectedFor(f).single);
    }
    return b.Save();
}

class ContactStringsTest : public ulctest::DeviceTest {
  protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_EQ(kTable.size(), static_cast<size_t>(kFields));
        ASSERT_TRUE(ct::OpenFreshPimStore());
        full_ = SaveFullContact();
        ASSERT_NE(full_, 0);
        // Any connected object reads contacts.
        ASSERT_EQ(poom_.Initialize(), 1);
    }
    // The connection is closed first, since the count of logons must be back at 0 for the check
    // that follows. A further object that a test connects has to be closed by then too.
    void TearDown() override {
        poom_.UnInitialize();
        EXPECT_EQ(ULC_TestAccess::LogonCount(), 0);
        DeviceTest::TearDown();
    }

    // All fields into an array pre-set to the sentinel, with a canary after it.
    std::vector<std::u16string> ReadArray(long oid, int* result) {
        // One slot more than there are fields: the call gets no length, so an index one too far
        // lands in slot 59, where the check below sees it, instead of outside the vector.
        std::vector<CString> texts(kFields + 1, CString(kSentinel.c_str()));
        *result = ULC_TestAccess::GetContactItemString(poom_, oid, texts.data());
        std::vector<std::u16string> out;
        for (const CString& t : texts)
            out.push_back(Text(t));
        EXPECT_EQ(out[kFields], kSentinel) << "written past the 59 fields";
        // Drops the canary, leaving 59 texts whose index is the field number.
        out.pop_back();
        return out;
    }
    std::u16string ReadSingle(long oid, int field, int* result) {
        CString text(kSentinel.c_str());
        *result = ULC_TestAccess::GetSingleContactItemString(poom_, oid, &text, field);
        return Text(text);
    }

    ULC_Poom poom_{POOM_TASK};
    long full_ = 0;
};

TEST_F(ContactStringsTest, EveryFieldOfAFullContact) {
    int result = 0;
    std::vector<std::u16string> array = ReadArray(full_, &result);
    EXPECT_EQ(result, 1);
    for (const Field& f : kTable) {
        SCOPED_TRACE("field " + std::to_string(f.number));
        const Expected e = ExpectedFor(f);
        EXPECT_EQ(array[static_cast<size_t>(f.number)], e.array);
        EXPECT_EQ(ReadSingle(full_, f.number, &result), e.single) << "phones keep their spaces";
        EXPECT_EQ(result, 1);
    }
}

TEST_F(ContactStringsTest, UnreadableFieldsKeepTheCallersText) {
    // Half the fields fail to read, then the other half: the failing ones
    // keep the sentinel and the rest are still read after them.
    for (int failingParity : {0, 1}) {
        SCOPED_TRACE(failingParity ? "odd fields fail" : "even fields fail");
        for (const Field& f : kTable)
            if (f.number % 2 == failingParity)
                ct::FailPropertyRead(full_, f.property);
        int result = 0;
        std::vector<std::u16string> array = ReadArray(full_, &result);
        EXPECT_EQ(result, 1);
        for (const Field& f : kTable) {
            SCOPED_TRACE("field " + std::to_string(f.number));
            const bool fails = f.number % 2 == failingParity;
            const Expected e = ExpectedFor(f);
            EXPECT_EQ(array[static_cast<size_t>(f.number)], fails ? kSentinel : e.array);
            EXPECT_EQ(ReadSingle(full_, f.number, &result), fails ? kSentinel : e.single);
        }
        ct::ClearPropertyFaults();
    }

    // Never set: the contact interface answers empty text, the numbered
    // properties and the dates answer nothing.
    long bare = ct::PimBuilder().Contact().Set(kPropFirstName, u"Ann").Save();
    int result = 0;
    std::vector<std::u16string> array = ReadArray(bare, &result);
    EXPECT_EQ(result, 1);
    for (const Field& f : kTable) {
        SCOPED_TRACE("field " + std::to_string(f.number));
        const bool numbered = (f.property >> 16) < 0x4000;
        std::u16string expected = f.number == 2                 ? u"Ann"
                                  : numbered || f.kind == kDate ? kSentinel
                                                                : u"";
        EXPECT_EQ(array[static_cast<size_t>(f.number)], expected);
        EXPECT_EQ(ReadSingle(bare, f.number, &result), expected);
    }
}

TEST_F(ContactStringsTest, DatesInRangeOnly) {
    struct Row {
        const char* label;
        std::optional<DATE> stored; // none: not set
        bool failRead;
        std::u16string expected; // the sentinel: left alone
    };
    std::vector<Row> rows = {
        {"a plain date", DateOf(1980, 2, 15), false, u"1980-02-15"},
        {"a leap day", DateOf(2000, 2, 29), false, u"2000-02-29"},
        {"first year", DateOf(1900, 1, 1), false, u"1900-01-01"},
        {"last year", DateOf(2999, 12, 31, 12), false, u"2999-12-31"},
        {"before 1900", DateOf(1899, 12, 31), false, kSentinel},
        {"after 2999", DateOf(3000, 1, 1), false, kSentinel},
        {"the no-date value", kNoDate, false, kSentinel},
        {"no date stored", std::nullopt, false, kSentinel},
        {"the read fails", DateOf(1980, 2, 15), true, kSentinel},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ct::PimBuilder b;
        b.Contact().Set(kPropFileAs, u"Dated");
        if (row.stored) {
            b.Set(kPropBirthday, *row.stored);
            b.Set(kPropAnniversary, *row.stored);
        }
        long oid = b.Save();
        ASSERT_NE(oid, 0);
        if (row.failRead) {
            ct::FailPropertyRead(oid, kPropBirthday);
            ct::FailPropertyRead(oid, kPropAnniversary);
        }
        int result = 0;
        std::vector<std::u16string> array = ReadArray(oid, &result);
        EXPECT_EQ(result, 1);
        for (int field : {54, 55}) {
            SCOPED_TRACE(field);
            EXPECT_EQ(array[static_cast<size_t>(field)], row.expected);
            EXPECT_EQ(ReadSingle(oid, field, &result), row.expected);
            EXPECT_EQ(result, 1);
        }
        ct::ClearPropertyFaults();
    }
}

TEST_F(ContactStringsTest, RefusalsLeaveEverything) {
    long appointment = ct::PimBuilder().Appointment().Set(kPropSubject, u"Lunch").Save();
    struct Row {
        const char* label;
        long oid;
        const char* fault; // fails the nth look-up
        int nth;
    };
    std::vector<Row> rows = {
        {"no such item", 999999, nullptr, 0},
        {"the item cannot be found", full_, ct::kStoreLookup, 1},
        {"its generic item cannot be found", full_, ct::kStoreLookup, 2},
        {"not a contact", appointment, nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        for (bool single : {false, true}) {
            SCOPED_TRACE(single ? "single" : "array");
            if (row.fault)
                ct::ArmFault(row.fault, row.nth);
            int result = -1;
            if (single) {
                EXPECT_EQ(ReadSingle(row.oid, 0, &result), kSentinel);
            } else {
                for (const std::u16string& text : ReadArray(row.oid, &result))
                    EXPECT_EQ(text, kSentinel);
            }
            EXPECT_EQ(result, 0);
            ct::DisarmAllFaults();
        }
    }

    // Field numbers outside the table read nothing, but the contact exists.
    for (int field : {59, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(field);
        int result = 0;
        EXPECT_EQ(ReadSingle(full_, field, &result), kSentinel);
        EXPECT_EQ(result, 1);
    }

    // No output: refused before anything is looked up.
    long lookups = ct::CallCount(ct::kStoreLookup);
    EXPECT_EQ(ULC_TestAccess::GetContactItemString(poom_, full_, nullptr), 0);
    EXPECT_EQ(ULC_TestAccess::GetSingleContactItemString(poom_, full_, nullptr, 0), 0);
    EXPECT_EQ(ct::CallCount(ct::kStoreLookup), lookups);

    // The dispatchers reach both forms with the contact kind.
    CString texts[kFields];
    EXPECT_EQ(poom_.GetPoomItemString(POOM_CONTACT, full_, texts), 1);
    EXPECT_EQ(Text(texts[10]), u"+15550110");
    CString one;
    EXPECT_EQ(poom_.GetSinglePoomItemString(POOM_CONTACT, full_, &one, 10), 1);
    EXPECT_EQ(Text(one), u"+1 555 01 10");
}

class ContactRecordTest : public ContactStringsTest {};

TEST_F(ContactRecordTest, IdentifierAndFiledAsName) {
    ULC_Poom contacts(POOM_CONTACT);
    ASSERT_EQ(contacts.Initialize(), 1);
    long unnamed = ct::PimBuilder().Contact().Set(kPropFirstName, u"Bo").Save();
    struct Row {
        const char* label;
        long oid;         // 0: by position 0, the first contact of the folder
        CEPROPID failing; // 0: none
        int result;
        long identifier;
        std::u16string name;
    };
    std::vector<Row> rows = {
        {"by position", 0, 0, 1, full_, u"field 00 text"},
        {"by identifier", full_, 0, 1, full_, u"field 00 text"},
        {"no filed-as name", unnamed, 0, 1, unnamed, u""},
        {"the name cannot be read", full_, kPropFileAs, 1, full_, u""},
        {"the identifier cannot be read", full_, kPropOid, 1, -7, u"stale"},
        {"by position, identifier unreadable", 0, kPropOid, 1, -7, u"stale"},
        {"no such identifier", 999999, 0, 0, -7, u"stale"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.failing)
            ct::FailPropertyRead(full_, row.failing);
        MMS_VCARD record{-7, CString(u"stale")};
        int result = row.oid == 0 ? contacts.Get(0, &record) : contacts.Get(row.oid, &record);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(record.identifier, row.identifier);
        EXPECT_EQ(Text(record.name), row.name);
        ct::ClearPropertyFaults();
    }

    // A position the collection does not have leaves the record alone.
    MMS_VCARD record{-7, CString(u"stale")};
    EXPECT_EQ(contacts.Get(2, &record), 0);
    EXPECT_EQ(record.identifier, -7);
    EXPECT_EQ(Text(record.name), u"stale");
    contacts.UnInitialize();
}

} // namespace
