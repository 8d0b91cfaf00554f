// The appointment and task info records and display strings.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "itemstore/FileUtil.h"
#include "platform/ce/device.h"
#include "tests/calendar/CalendarFixture.h"
#include "tests/support/StringHelpers.h"

namespace ct = ce::testing;
using ulctest::StoreDate;
using ulctest::Text;

namespace {

bool Same(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
const SYSTEMTIME kZero = {};

// Storage painted with a pattern before a record is built in it, so that a
// field the constructor leaves alone shows.
template <class Record> struct Painted {
    alignas(Record) unsigned char bytes[sizeof(Record)];
    Record* record;
    Painted() {
        std::memset(bytes, 0xA5, sizeof bytes);
        // There are no parentheses after Record: with them, a type without a constructor of its
        // own would be zeroed first, and the pattern would be gone before the checks.
        record = new (bytes) Record;
    }
    // The record lies in a member array, so its destructor is called by hand and nothing is
    // deleted.
    ~Painted() { record->~Record(); }
};

// Paints a stretch of the stack below the caller, where the export's own
// record will lie.
__attribute__((noinline)) void PaintStack() {
    // volatile keeps these writes, which nothing reads, from being optimized away. After the
    // return the pattern stays in the stack memory that the next call reuses.
    volatile unsigned char area[32 * 1024];
    for (size_t i = 0; i < sizeof area; ++i)
        area[i] = 0xA5;
}

class CalendarRecordTest : public ulctest::CalendarTest {};

// Looks at the constructors directly first, then at the records the exports build for themselves,
// which show only through the files written.
TEST_F(CalendarRecordTest, ConstructionDefinesEveryField) {
    Painted<MMS_APPOINTMENT> a;
    EXPECT_EQ(a.record->identifier, 0);
    EXPECT_TRUE(a.record->subject.IsEmpty() && a.record->location.IsEmpty() &&
                a.record->categories.IsEmpty() && a.record->notes.IsEmpty());
    EXPECT_TRUE(Same(a.record->start, kZero));
    EXPECT_TRUE(Same(a.record->end, kZero));
    EXPECT_EQ(a.record->busyCode, 0);
    Painted<MMS_TASK> t;
    EXPECT_EQ(t.record->identifier, 0);
    EXPECT_TRUE(Same(t.record->startDate, kZero) && Same(t.record->dueDate, kZero) &&
                Same(t.record->completionDate, kZero));
    EXPECT_EQ(t.record->importance, 0);
    EXPECT_EQ(t.record->complete, 0);

    // An item that gives nothing leaves the defined values, in the record
    // and in what the exports write from theirs.
    ct::PimBuilder b;
    long bare = b.Appointment().Save();
    // With the status unreadable, busyCode can only be the constructor's 0. That is the code for
    // busy, hence the STATUS:BUSY expected below.
    ct::FailPropertyRead(bare, kPropBusyStatus);
    ASSERT_EQ(calendar_.Get(bare, a.record), 1);
    EXPECT_TRUE(Same(a.record->start, kZero));
    EXPECT_EQ(a.record->busyCode, 0);
    PaintStack();
    ASSERT_EQ(calendar_.Export(bare, u"\\Temp\\bare.vcs"), 1);
    std::string file = ReadDeviceFile(u"\\Temp\\bare.vcs");
    // The whole file can be searched because the VTIMEZONE block has no DTSTART either.
    EXPECT_EQ(file.find("DTSTART"), std::string::npos) << file;
    EXPECT_NE(file.find("\r\nSTATUS:BUSY\r\n"), std::string::npos) << file;
    long bareTask = b.Task().Save();
    // Painted again because the calls since the first time have used the same stack.
    PaintStack();
    ASSERT_EQ(tasks_.Export(bareTask, u"\\Temp\\bare.vcs"), 1);
    file = ReadDeviceFile(u"\\Temp\\bare.vcs");
    EXPECT_EQ(file.find("DTSTART"), std::string::npos) << file;
    EXPECT_EQ(file.find("DUE"), std::string::npos) << file;
    // 0xA5A5 is 42405, the year a SYSTEMTIME would print if it still held the pattern.
    EXPECT_EQ(file.find("42405"), std::string::npos) << "painted year shown:\n" << file;
}

// The store and the record number the states differently: olBusy is 2 in the store but 0 in the
// record, and olFree is 0 but becomes 1. For 9 and -1 the record keeps what it had.
TEST_F(CalendarRecordTest, BusyStatusBecomesTheRecordsCode) {
    struct Row {
        long status;
        int32_t code;
    } rows[] = {{olBusy, 0}, {olFree, 1}, {olOutOfOffice, 2}, {olTentative, 3}, {9, 7}, {-1, 7}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        ct::PimBuilder b;
        long oid = b.Appointment().Set(kPropBusyStatus, row.status).Save();
        MMS_APPOINTMENT record;
        // 7 is none of the four codes, so a field that Get did not write can be told from one it
        // did, even where the code is 0.
        record.busyCode = 7;
        ASSERT_EQ(calendar_.Get(oid, &record), 1);
        EXPECT_EQ(record.busyCode, row.code);
        EXPECT_EQ(record.identifier, oid);
    }
}

TEST_F(CalendarRecordTest, AppointmentRecordFieldsAndWhatFailedReadsLeave) {
    long meeting = RecurringMeeting();
    MMS_APPOINTMENT record;
    ASSERT_EQ(calendar_.Get(meeting, &record), 1);
    EXPECT_EQ(Text(record.subject), u"Design review \u00e9");
    EXPECT_EQ(Text(record.location), u"Board room");
    EXPECT_EQ(Text(record.categories), u"Project,Review");
    EXPECT_EQ(Text(record.notes), u"Agenda:\r\nslides");
    const SYSTEMTIME start = {2027, 1, 3, 6, 14, 0, 0, 0}, end = {2027, 1, 3, 6, 15, 30, 0, 0};
    EXPECT_TRUE(Same(record.start, start));
    EXPECT_TRUE(Same(record.end, end));
    EXPECT_EQ(record.busyCode, 0);

    // A second item without dates or notes: the dates stay, the notes go.
    ct::PimBuilder b;
    long second = b.Appointment().Set(kPropSubject, u"Second").Save();
    ASSERT_EQ(calendar_.Get(second, &record), 1);
    EXPECT_EQ(record.identifier, second);
    EXPECT_EQ(Text(record.subject), u"Second");
    EXPECT_TRUE(record.notes.IsEmpty());
    EXPECT_TRUE(Same(record.start, start));
    EXPECT_TRUE(Same(record.end, end));

    // A text that cannot be read is emptied; an identifier that cannot be
    // read leaves everything.
    ct::FailPropertyRead(meeting, kPropLocation);
    ASSERT_EQ(calendar_.Get(meeting, &record), 1);
    EXPECT_TRUE(record.location.IsEmpty());
    EXPECT_EQ(Text(record.subject), u"Design review \u00e9");
    ct::FailPropertyRead(second, kPropOid);
    ASSERT_EQ(calendar_.Get(second, &record), 1); // Get answers 1 whatever was filled
    EXPECT_EQ(record.identifier, meeting);
    EXPECT_EQ(Text(record.subject), u"Design review \u00e9");
}

// A record reused for a second item never keeps the first item's texts,
// also when the store runs out of memory for one of the second's: Get then
// answers for the second item, so what it shows must be the second's or empty.
TEST_F(CalendarRecordTest, AReusedRecordKeepsNoTextOfThePreviousItemUnderAllocationFaults) {
    const long meeting = RecurringMeeting();
    ct::PimBuilder b;
    const long second = b.Appointment()
                            .Set(kPropSubject, u"Second")
                            .Set(kPropLocation, u"Here")
                            .Set(kPropCategories, u"Cat")
                            .Set(kPropBody, u"Body")
                            .Save();
    MMS_APPOINTMENT record;
    const long before = ct::CallCount(ct::kHeapAlloc);
    ASSERT_EQ(calendar_.Get(second, &record), 1);
    const long calls = ct::CallCount(ct::kHeapAlloc) - before;
    bool clean = false;
    int emptied = 0;
    for (long nth = 1; nth <= calls + 1 && !clean; ++nth) {
        SCOPED_TRACE("allocation #" + std::to_string(nth));
        ASSERT_EQ(calendar_.Get(meeting, &record), 1);
        const long injected = ct::FaultsInjected(ct::kHeapAlloc);
        ct::ArmFault(ct::kHeapAlloc, static_cast<int>(nth));
        const int result = calendar_.Get(second, &record);
        clean = ct::FaultsInjected(ct::kHeapAlloc) == injected;
        ct::DisarmAllFaults();
        if (result != 1 || record.identifier != second)
            continue; // the item was not reached: the record is the first item's
        const struct {
            const CString& field;
            const char16_t* want;
        } fields[] = {{record.subject, u"Second"},
                      {record.location, u"Here"},
                      {record.categories, u"Cat"},
                      {record.notes, u"Body"}};
        for (const auto& f : fields) {
            EXPECT_TRUE(Text(f.field) == f.want || f.field.IsEmpty()) << ce::ToUtf8(Text(f.field));
            emptied += f.field.IsEmpty();
        }
    }
    EXPECT_TRUE(clean);
    EXPECT_GT(emptied, 0) << "no text read ran out of memory";
}

// Fills the same record from a complete task and then from a sparse one, to show which fields the
// second fill leaves alone.
TEST_F(CalendarRecordTest, TaskRecordFields) {
    long task = CompletedRecurringTask();
    MMS_TASK record;
    ASSERT_EQ(tasks_.Get(task, &record), 1);
    EXPECT_EQ(record.identifier, task);
    EXPECT_EQ(Text(record.subject), u"Pay the rent");
    EXPECT_EQ(Text(record.categories), u"Home");
    EXPECT_EQ(record.importance, 2);
    EXPECT_EQ(record.complete, 1);
    const SYSTEMTIME done = {2027, 1, 4, 14, 18, 30, 0, 0};
    EXPECT_TRUE(Same(record.completionDate, done));

    ct::PimBuilder b;
    // Importance runs from 0 to 2, so 5 is out of range. The completion flag is not set at all,
    // yet it is written: it goes from 1 back to 0.
    long open = b.Task()
                    .Set(kPropImportance, 5)
                    .Set(kPropDateCompleted, kNoDate)
                    .Set(kPropDueDate, StoreDate(2027, 2, 1))
                    .Save();
    ASSERT_EQ(tasks_.Get(open, &record), 1);
    EXPECT_EQ(record.importance, 2) << "out of range: kept";
    EXPECT_EQ(record.complete, 0);
    EXPECT_TRUE(Same(record.completionDate, done)) << "no date: kept";
    EXPECT_EQ(record.dueDate.wMonth, 2);
    ct::FailPropertyRead(open, kPropComplete);
    // 9 is a mark that no completion flag would give, so finding it afterwards shows that the
    // field was not touched.
    record.complete = 9;
    ASSERT_EQ(tasks_.Get(open, &record), 1);
    EXPECT_EQ(record.complete, 9);
    // An identifier that cannot be read leaves even the texts of the
    // previous fill.
    ASSERT_EQ(tasks_.Get(task, &record), 1);
    ct::FailPropertyRead(open, kPropOid);
    ASSERT_EQ(tasks_.Get(open, &record), 1);
    EXPECT_EQ(record.identifier, task);
    EXPECT_EQ(Text(record.subject), u"Pay the rent");
    EXPECT_EQ(Text(record.notes), u"Standing order\r\nor by hand");
    EXPECT_EQ(record.dueDate.wDay, 15);
    ct::ClearPropertyFaults();

    // By position: the first task of the folder.
    MMS_TASK first;
    // 0 is taken as an index, not an identifier; task was saved before open, so it comes first.
    ASSERT_EQ(tasks_.Get(0, &first), 1);
    EXPECT_EQ(first.identifier, task);
    // Not through the wrong kind, nor into no record.
    EXPECT_EQ(calendar_.Get(task, &first), 0);
    EXPECT_EQ(tasks_.Get(task, nullptr), 0);
}

TEST_F(CalendarRecordTest, AppointmentDisplayStrings) {
    ct::PimBuilder b;
    long timed = b.Appointment()
                     .Set(kPropSubject, u"S")
                     .Set(kPropLocation, u"L")
                     .Set(kPropCategories, u"C")
                     .Set(kPropBody, u"N")
                     .Set(kPropStart, StoreDate(2007, 3, 5, 9, 30) + 45.0 / 86400)
                     .Set(kPropEnd, StoreDate(2007, 3, 5, 10, 0))
                     .Set(kPropBusyStatus, olTentative)
                     .Set(kPropSensitivity, olConfidential)
                     .Save();
    CString texts[11];
    for (auto& t : texts)
        t = u"keep";
    ASSERT_EQ(calendar_.GetPoomItemString(POOM_APPOINTMENT, timed, texts), 1);
    const std::u16string want[11] = {
        u"S", u"L", u"20070305093045", u"20070305100000", u"0", u"-1", u"C", u"keep", u"1",
        u"3", u"N"};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(Text(texts[i]), want[i]) << "element " << i;

    // A weekly meeting with two recipients; element 7 is appended to.
    long meeting = RecurringMeeting();
    CString again[11];
    ASSERT_EQ(calendar_.GetPoomItemString(POOM_APPOINTMENT, meeting, again), 1);
    EXPECT_EQ(Text(again[5]), u"1");
    const std::u16string list = u"Ann \"A\" Lee(ann.lee@example.com);Bo Chen(bo.chen@example.net);";
    EXPECT_EQ(Text(again[7]), list);
    ASSERT_EQ(calendar_.GetPoomItemString(POOM_APPOINTMENT, meeting, again), 1);
    EXPECT_EQ(Text(again[7]), list + list);

    long monthly =
        b.Appointment().Set(kPropAllDayEvent, 1).Set(kPropRecurrenceType, olRecursMonthNth).Save();
    CString third[11];
    ct::FailPropertyRead(monthly, kPropSubject);
    third[0] = u"keep";
    ASSERT_EQ(calendar_.GetPoomItemString(POOM_APPOINTMENT, monthly, third), 1);
    EXPECT_EQ(Text(third[0]), u"keep");
    EXPECT_EQ(Text(third[1]), u"") << "an empty text is stored";
    EXPECT_EQ(Text(third[2]), u"") << "no date, no text";
    EXPECT_EQ(Text(third[4]), u"-1");
    EXPECT_EQ(Text(third[5]), u"3");
}

TEST_F(CalendarRecordTest, TaskDisplayStrings) {
    long task = CompletedRecurringTask();
    CString texts[9];
    ASSERT_EQ(tasks_.GetPoomItemString(POOM_TASK, task, texts), 1);
    const std::u16string want[9] = {u"Pay the rent",
                                    u"2",
                                    u"-1",
                                    u"20270115090000",
                                    u"20270115170000",
                                    u"2",
                                    u"Home",
                                    u"2",
                                    u"Standing order\r\nor by hand"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Text(texts[i]), want[i]) << "element " << i;
    ct::PimBuilder b;
    long open = b.Task().Set(kPropImportance, olImportanceLow).Save();
    ASSERT_EQ(tasks_.GetPoomItemString(POOM_TASK, open, texts), 1);
    EXPECT_EQ(Text(texts[1]), u"0");
    EXPECT_EQ(Text(texts[2]), u"0");
    EXPECT_EQ(Text(texts[5]), u"-1");
    EXPECT_EQ(Text(texts[3]), u"20270115090000") << "no date: kept";
}

TEST_F(CalendarRecordTest, DisplayStringFailuresAndTheSingleStrings) {
    long task = CompletedRecurringTask(), meeting = RecurringMeeting();
    CString texts[11];
    // By the kind argument, not the object's kind.
    EXPECT_EQ(calendar_.GetPoomItemString(POOM_TASK, task, texts), 1);
    EXPECT_EQ(Text(texts[0]), u"Pay the rent");
    // calendar_ serves both kinds here, unlike in Get, but the kind asked for must be the item's.
    EXPECT_EQ(calendar_.GetPoomItemString(POOM_APPOINTMENT, task, texts), 0) << "a task";
    EXPECT_EQ(calendar_.GetPoomItemString(POOM_TASK, meeting, texts), 0) << "a meeting";
    EXPECT_EQ(calendar_.GetPoomItemString(POOM_APPOINTMENT, 99999, texts), 0);
    EXPECT_EQ(calendar_.GetPoomItemString(POOM_APPOINTMENT, meeting, nullptr), 0);
    EXPECT_EQ(calendar_.GetPoomItemString(static_cast<poom_type>(3), meeting, texts), 0);

    // The single-string calls answer 1 even for identifiers that name no item and for an index of
    // -1, and leave the text as it was. A null string gives 0.
    CString one(u"same");
    for (poom_type kind : {POOM_APPOINTMENT, POOM_TASK}) {
        EXPECT_EQ(calendar_.GetSinglePoomItemString(kind, 99999, &one, 4), 1);
        EXPECT_EQ(calendar_.GetSinglePoomItemString(kind, meeting, nullptr, 0), 0);
    }
    EXPECT_EQ(ULC_TestAccess::GetSingleAppointmentItemString(calendar_, meeting, &one, 0), 1);
    EXPECT_EQ(ULC_TestAccess::GetSingleTaskItemString(tasks_, 12345, &one, -1), 1);
    EXPECT_EQ(ULC_TestAccess::GetSingleTaskItemString(tasks_, task, nullptr, 0), 0);
    EXPECT_EQ(Text(one), u"same");

    // A recipient list that cannot be had counts as empty; a recipient that
    // cannot be had is skipped.
    CString list[11];
    // Recipients count from 1, so this one is Ann Lee.
    ct::FailRecipient(meeting, 1);
    ASSERT_EQ(calendar_.GetPoomItemString(POOM_APPOINTMENT, meeting, list), 1);
    EXPECT_EQ(Text(list[7]), u"Bo Chen(bo.chen@example.net);");
    // list is not emptied between the calls: with no recipients nothing is appended, so Bo Chen's
    // entry from the call before stays there once.
    ct::FailPropertyRead(meeting, kPropRecipients);
    ASSERT_EQ(calendar_.GetPoomItemString(POOM_APPOINTMENT, meeting, list), 1);
    EXPECT_EQ(Text(list[7]), u"Bo Chen(bo.chen@example.net);");
}

} // namespace
