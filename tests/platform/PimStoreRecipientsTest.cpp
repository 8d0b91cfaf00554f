// An appointment's recipients and recurrence pattern through Save and a
// fresh look-up.
#include <functional>
#include <string>
#include <vector>

#include "platform/ce/comref.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/ce/pimstore.h"
#include "platform/testing/pim.h"
#include "platform/testing/testing.h"
#include "tests/platform/PimStoreFixture.h"

namespace {

using ulctest::PimStoreTest;
using ulctest::Read;

// Runs one scenario twice, for a calendar item and for a task, driven by a table of callables so
// that the checks on recurrence are shared. Each pass adds an item, checks what an untouched
// pattern reports, fills the pattern in and saves. The item is then fetched again by its oid and
// compared with the same expected values. Recipients are checked in the calendar pass alone. The
// pass ends by clearing the pattern, saving once more and looking in the store itself for
// leftovers. The oid is what links the two halves, so it has to be read before the first item's
// references go.
TEST_F(PimStoreTest, RecipientsAndRecurrenceRoundTrip) {
    ASSERT_TRUE(ce::testing::OpenFreshPimStore());
    IPOutlookApp2* app = App();
    struct Pattern {
        LONG type, interval, mask, dayOfMonth, instance, month, occurrences;
        DATE start, end;
        VARIANT_BOOL noEnd;
        // Compares member by member, with exact equality for the two dates as well, so a date that
        // comes back rounded fails the test.
        bool operator==(const Pattern&) const = default;
    };
    // The literal numbers all differ, so a value stored under the wrong field shows up. The end
    // date lies 365.5 days after the start, and its half day is lost if only whole days are kept.
    const Pattern want = {olRecursYearNth, 2,       olMonday | olFriday, 4, 3, 11, 10,
                          39000.0,         39365.5, VARIANT_FALSE};
    // Uses EXPECT throughout because the ASSERT macros need a function returning void, and this
    // one returns the pattern.
    auto read = [](IRecurrencePattern* p) {
        // Starting values that differ from the expected ones, so a getter that reports S_OK
        // without writing is caught. For the flag, 7 is neither VARIANT_TRUE (-1) nor
        // VARIANT_FALSE (0).
        Pattern got = {-1, -1, -1, -1, -1, -1, -1, -1, -1, 7};
        EXPECT_EQ(p->get_RecurrenceType(&got.type), S_OK);
        EXPECT_EQ(p->get_Interval(&got.interval), S_OK);
        EXPECT_EQ(p->get_DayOfWeekMask(&got.mask), S_OK);
        EXPECT_EQ(p->get_DayOfMonth(&got.dayOfMonth), S_OK);
        EXPECT_EQ(p->get_Instance(&got.instance), S_OK);
        EXPECT_EQ(p->get_MonthOfYear(&got.month), S_OK);
        EXPECT_EQ(p->get_Occurrences(&got.occurrences), S_OK);
        EXPECT_EQ(p->get_PatternStartDate(&got.start), S_OK);
        EXPECT_EQ(p->get_PatternEndDate(&got.end), S_OK);
        EXPECT_EQ(p->get_NoEndDate(&got.noEnd), S_OK);
        return got;
    };
    // The two kinds with a pattern, reached through their own interfaces.
    struct Kind {
        int folder;
        std::function<HRESULT(IDispatch*, VARIANT_BOOL*)> recurring;
        std::function<HRESULT(IDispatch*, IRecurrencePattern**)> pattern;
        std::function<HRESULT(IDispatch*)> clear;
    };
    const Kind kinds[] = {
        {olFolderCalendar,
         [](IDispatch* i, VARIANT_BOOL* v) {
             // The cast is unchecked, as in the other callables of this table, so each row may be
             // given only items that came from its own folder.
             return static_cast<IAppointment*>(i)->get_IsRecurring(v);
         },
         [](IDispatch* i, IRecurrencePattern** p) {
             return static_cast<IAppointment*>(i)->GetRecurrencePattern(p);
         },
         [](IDispatch* i) { return static_cast<IAppointment*>(i)->ClearRecurrencePattern(); }},
        {olFolderTasks,
         [](IDispatch* i, VARIANT_BOOL* v) { return static_cast<ITask*>(i)->get_IsRecurring(v); },
         [](IDispatch* i, IRecurrencePattern** p) {
             return static_cast<ITask*>(i)->GetRecurrencePattern(p);
         },
         [](IDispatch* i) { return static_cast<ITask*>(i)->ClearRecurrencePattern(); }},
    };
    for (const Kind& kind : kinds) {
        // Adds the folder number to any failure message, since both passes fail at the same source
        // lines.
        SCOPED_TRACE(kind.folder);
        LONG oid = 0;
        // Declared outside the inner block so that the pattern outlives the item reference it came
        // from.
        ComRef<IRecurrencePattern> p;
        {
            ComRef<IDispatch> added;
            ASSERT_EQ(Items(kind.folder)->Add(added.Out()), S_OK);
            VARIANT_BOOL recurring = 7;
            EXPECT_EQ(kind.recurring(added.Get(), &recurring), S_OK);
            EXPECT_EQ(recurring, VARIANT_FALSE);
            ASSERT_EQ(kind.pattern(added.Get(), p.Out()), S_OK);
            // A new pattern is daily and endless; the parts it was not given
            // are not there to read.
            LONG type = -1, interval = -1, part = -7;
            VARIANT_BOOL noEnd = 0;
            DATE start = 0, end = -7;
            EXPECT_EQ(p->get_RecurrenceType(&type), S_OK);
            EXPECT_EQ(p->get_Interval(&interval), S_OK);
            EXPECT_EQ(p->get_NoEndDate(&noEnd), S_OK);
            EXPECT_EQ(p->get_PatternStartDate(&start), S_OK);
            EXPECT_EQ(type, olRecursDaily);
            EXPECT_EQ(interval, 1);
            EXPECT_EQ(noEnd, VARIANT_TRUE);
            EXPECT_EQ(start, kNoDate);
            // These five getters share one signature taking a LONG pointer, which lets a single
            // list hold them. The end date takes a DATE and is tried separately below.
            for (auto get :
                 {&IRecurrencePattern::get_DayOfWeekMask, &IRecurrencePattern::get_DayOfMonth,
                  &IRecurrencePattern::get_Instance, &IRecurrencePattern::get_MonthOfYear,
                  &IRecurrencePattern::get_Occurrences})
                EXPECT_EQ((p.Get()->*get)(&part), E_FAIL);
            // One check covers all five calls: a failing getter must leave the caller's variable
            // as it was.
            EXPECT_EQ(part, -7);
            EXPECT_EQ(p->get_PatternEndDate(&end), E_FAIL);
            EXPECT_EQ(end, -7);
            // The results of the setters are not looked at here; a value that did not take shows
            // up when the pattern is read back after the block.
            p->put_RecurrenceType(want.type);
            p->put_Interval(want.interval);
            p->put_DayOfWeekMask(want.mask);
            p->put_DayOfMonth(want.dayOfMonth);
            p->put_Instance(want.instance);
            p->put_MonthOfYear(want.month);
            p->put_Occurrences(want.occurrences);
            p->put_PatternStartDate(want.start);
            p->put_PatternEndDate(want.end);
            p->put_NoEndDate(want.noEnd);
            if (kind.folder == olFolderCalendar) {
                ComRef<IRecipients> list;
                ASSERT_EQ(static_cast<IAppointment*>(added.Get())->get_Recipients(list.Out()),
                          S_OK);
                // The first name contains double quotes, so the text must survive with characters
                // that a quoted or delimited form would have to escape.
                for (const char16_t* name : {u"Ann \"A\"", u"Bo", u"Cy"}) {
                    ComRef<IRecipient> r;
                    ASSERT_EQ(list->Add(name, r.Out()), S_OK);
                    r->put_Address((std::u16string(name) + u"@example.com").c_str());
                }
                // Positions count from 1, so this drops Bo and Cy moves from 3 to 2. Removing 3
                // must then fail, which shows that the list closed the gap.
                EXPECT_EQ(list->Remove(2), S_OK);
                EXPECT_EQ(list->Remove(3), E_INVALIDARG);
            }
            ComRef<IItem> generic;
            // Save and the oid are reached through IItem, which serves both kinds without a
            // further pair of callables.
            ASSERT_EQ(added->QueryInterface(IID_IItem, reinterpret_cast<void**>(generic.Out())),
                      S_OK);
            EXPECT_EQ(generic->Save(), S_OK);
            generic->get_Oid(&oid);
        }
        EXPECT_EQ(read(p.Get()), want); // the pattern kept its item alive
        // Lets go of the test's last reference to the first item, so that the look-up below does
        // not run while the test still holds it.
        p.Reset();

        ComRef<IDispatch> item;
        ASSERT_EQ(app->GetItemFromOid(oid, item.Out()), S_OK);
        // Starts at the opposite of the expected answer, so the VARIANT_TRUE below has to come
        // from the call.
        VARIANT_BOOL recurring = 0;
        EXPECT_EQ(kind.recurring(item.Get(), &recurring), S_OK);
        EXPECT_EQ(recurring, VARIANT_TRUE);
        ASSERT_EQ(kind.pattern(item.Get(), p.Out()), S_OK);
        EXPECT_EQ(read(p.Get()), want);
        p.Reset();
        if (kind.folder == olFolderCalendar) {
            ComRef<IRecipients> list;
            ASSERT_EQ(static_cast<IAppointment*>(item.Get())->get_Recipients(list.Out()), S_OK);
            int count = 0;
            EXPECT_EQ(list->get_Count(&count), S_OK);
            // Stops the test on a wrong count, before the loop asks for positions that may not
            // exist.
            ASSERT_EQ(count, 2);
            const char16_t* names[] = {u"Ann \"A\"", u"Cy"};
            for (int i = 1; i <= 2; ++i) {
                ComRef<IRecipient> r;
                ASSERT_EQ(list->Item(i, r.Out()), S_OK);
                // The list counts from 1 and the array from 0: position 2 is compared with
                // names[1], which is Cy.
                EXPECT_EQ(Read(r.Get(), &IRecipient::get_Name), names[i - 1]);
                EXPECT_EQ(Read(r.Get(), &IRecipient::get_Address),
                          std::u16string(names[i - 1]) + u"@example.com");
            }
        }

        // Clearing is followed by a Save because the checks below query the store by oid, not the
        // item in hand.
        EXPECT_EQ(kind.clear(item.Get()), S_OK);
        ComRef<IItem> generic;
        ASSERT_EQ(item->QueryInterface(IID_IItem, reinterpret_cast<void**>(generic.Out())), S_OK);
        EXPECT_EQ(generic->Save(), S_OK);
        // The property has to be absent, not merely zero: a stored 0 would still have a value and
        // fail here.
        EXPECT_FALSE(ce::testing::StoredNumber(oid, kPropRecurrenceType).has_value());
        EXPECT_FALSE(ce::testing::StoredNumber(oid, kPropRecurrenceInterval).has_value());
    }
}

} // namespace
