// store add: an item with the fields given, each checked before the store is
// touched (the names of the field table, dates that exist, numbers their
// field can mean), and the table itself.
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ce/comref.h"
#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/pimstore.h"
#include "platform/ce/time.h"
#include "sim/CommandTable.h"
#include "sim/Commands.h"
#include "sim/Json.h"
#include "sim/StoreItems.h"

namespace sim {
namespace store {
namespace {

// The fields a person can set and see, by the names the store uses.
const Field kFieldRows[] = {
    {"FirstName", kPropFirstName, kContact},
    {"MiddleName", kPropMiddleName, kContact},
    {"LastName", kPropLastName, kContact},
    {"Title", kPropTitle, kContact},
    {"Suffix", kPropSuffix, kContact},
    {"FileAs", kPropFileAs, kContact},
    {"Nickname", kPropNickname, kContact},
    {"CompanyName", kPropCompanyName, kContact},
    {"Department", kPropDepartment, kContact},
    {"JobTitle", kPropJobTitle, kContact},
    {"OfficeLocation", kPropOfficeLocation, kContact},
    {"BusinessTelephoneNumber", kPropBusinessTelephoneNumber, kContact},
    {"Business2TelephoneNumber", kPropBusiness2TelephoneNumber, kContact},
    {"HomeTelephoneNumber", kPropHomeTelephoneNumber, kContact},
    {"Home2TelephoneNumber", kPropHome2TelephoneNumber, kContact},
    {"MobileTelephoneNumber", kPropMobileTelephoneNumber, kContact},
    {"CarTelephoneNumber", kPropCarTelephoneNumber, kContact},
    {"PagerNumber", kPropPagerNumber, kContact},
    {"RadioTelephoneNumber", kPropRadioTelephoneNumber, kContact},
    {"BusinessFaxNumber", kPropBusinessFaxNumber, kContact},
    {"HomeFaxNumber", kPropHomeFaxNumber, kContact},
    {"AssistantName", kPropAssistantName, kContact},
    {"AssistantTelephoneNumber", kPropAssistantTelephoneNumber, kContact},
    {"CompanyTelephoneNumber", kPropCompanyTelephoneNumber, kContact},
    {"Email1Address", kPropEmail1Address, kContact},
    {"Email2Address", kPropEmail2Address, kContact},
    {"Email3Address", kPropEmail3Address, kContact},
    {"IM1Address", kPropIm1Address, kContact},
    {"IM2Address", kPropIm2Address, kContact},
    {"IM3Address", kPropIm3Address, kContact},
    {"WebPage", kPropWebPage, kContact},
    {"BusinessAddressStreet", kPropBusinessAddressStreet, kContact},
    {"BusinessAddressCity", kPropBusinessAddressCity, kContact},
    {"BusinessAddressState", kPropBusinessAddressState, kContact},
    {"BusinessAddressPostalCode", kPropBusinessAddressPostalCode, kContact},
    {"BusinessAddressCountry", kPropBusinessAddressCountry, kContact},
    {"HomeAddressStreet", kPropHomeAddressStreet, kContact},
    {"HomeAddressCity", kPropHomeAddressCity, kContact},
    {"HomeAddressState", kPropHomeAddressState, kContact},
    {"HomeAddressPostalCode", kPropHomeAddressPostalCode, kContact},
    {"HomeAddressCountry", kPropHomeAddressCountry, kContact},
    {"OtherAddressStreet", kPropOtherAddressStreet, kContact},
    {"OtherAddressCity", kPropOtherAddressCity, kContact},
    {"OtherAddressState", kPropOtherAddressState, kContact},
    {"OtherAddressPostalCode", kPropOtherAddressPostalCode, kContact},
    {"OtherAddressCountry", kPropOtherAddressCountry, kContact},
    {"Birthday", kPropBirthday, kContact},
    {"Anniversary", kPropAnniversary, kContact},
    {"Spouse", kPropSpouse, kContact},
    {"Children", kPropChildren, kContact},
    {"RingTone", kPropRingTone, kContact},
    {"Picture", kPropPicture, kContact},
    {"Subject", kPropSubject, kTimed},
    {"Location", kPropLocation, kAppointment},
    {"Start", kPropStart, kAppointment},
    {"End", kPropEnd, kAppointment},
    {"AllDayEvent", kPropAllDayEvent, kAppointment},
    {"BusyStatus", kPropBusyStatus, kAppointment},
    {"MeetingStatus", kPropMeetingStatus, kAppointment},
    {"ReminderMinutesBeforeStart", kPropReminderMinutesBeforeStart, kAppointment},
    {"StartDate", kPropStartDate, kTask},
    {"DueDate", kPropDueDate, kTask},
    {"DateCompleted", kPropDateCompleted, kTask},
    {"Complete", kPropComplete, kTask},
    {"Importance", kPropImportance, kTask},
    {"ReminderTime", kPropReminderTime, kTask},
    {"ReminderSet", kPropReminderSet, kTimed},
    {"Sensitivity", kPropSensitivity, kTimed},
    {"Categories", kPropCategories, kContact | kTimed},
    {"Body", kPropBody, kContact | kTimed},
    {"RecurrenceType", kPropRecurrenceType, kTimed},
    {"Interval", kPropRecurrenceInterval, kTimed},
    {"DayOfWeekMask", kPropRecurrenceDayOfWeekMask, kTimed},
    {"DayOfMonth", kPropRecurrenceDayOfMonth, kTimed},
    {"Instance", kPropRecurrenceInstance, kTimed},
    {"MonthOfYear", kPropRecurrenceMonthOfYear, kTimed},
    {"Occurrences", kPropRecurrenceOccurrences, kTimed},
    {"PatternStartDate", kPropRecurrencePatternStartDate, kTimed},
    {"PatternEndDate", kPropRecurrencePatternEndDate, kTimed},
    {"NoEndDate", kPropRecurrenceNoEndDate, kTimed},
};

// What a numbered field can mean, from `low` to `high` without the values
// whose bits are set in `gaps`; the store keeps a 32-bit long.
struct NumberRange {
    CEPROPID id;
    int32_t low, high;
    // Bit n stands for the value n, so gaps can be marked only for values 0 to 31.
    uint32_t gaps;
    const char* meaning;
};

// A numeric field without a row here accepts any 32-bit value. For the meeting status the gaps are
// 4 + 16 = 20, which removes 2 and 4 and leaves 0, 1, 3 and 5.
const NumberRange kNumberRanges[] = {
    {kPropBusyStatus, 0, 3, 0, "0 free, 1 tentative, 2 busy, 3 out of office"},
    {kPropMeetingStatus, 0, 5, 1u << 2 | 1u << 4,
     "0 not a meeting, 1 meeting, 3 meeting received, 5 meeting cancelled"},
    {kPropReminderMinutesBeforeStart, 0, INT32_MAX, 0, "minutes before the start"},
    {kPropImportance, 0, 2, 0, "0 low, 1 normal, 2 high"},
    {kPropSensitivity, 0, 3, 0, "0 normal, 1 personal, 2 private, 3 confidential"},
    {kPropRecurrenceType, 0, 6, 1u << 4,
     "0 daily, 1 weekly, 2 monthly, 3 monthnth, 5 yearly, 6 yearnth"},
    {kPropRecurrenceInterval, 1, INT32_MAX, 0, "every how many days, weeks, months or years"},
    {kPropRecurrenceDayOfWeekMask, 1, 127, 0, "a mask of days, 1 Sunday to 64 Saturday"},
    {kPropRecurrenceDayOfMonth, 1, 31, 0, "a day of the month"},
    {kPropRecurrenceInstance, 1, 5, 0, "the week in the month, 5 the last"},
    {kPropRecurrenceMonthOfYear, 1, 12, 0, "a month"},
    {kPropRecurrenceOccurrences, 1, INT32_MAX, 0, "how many times it recurs"},
};

// A decimal number within the field's range; false with *error naming the
// field, the range and what its numbers mean.
bool ParseFieldNumber(const std::string& name, CEPROPID id, const std::string& value,
                      int32_t* number, std::string* error) {
    // Stays null for a field without a row, and the tests below then fall back to the full 32-bit
    // range.
    const NumberRange* range = nullptr;
    for (const NumberRange& r : kNumberRanges)
        if (r.id == id)
            range = &r;
    // from_chars does not take a leading plus sign, so one is skipped here. "+5" reads as 5, while
    // "+" and "+-5" keep their plus and are refused as not a number.
    const char* first = value.c_str() + (value.size() > 1 && value[0] == '+' && value[1] != '-');
    const char* last = value.c_str() + value.size();
    long long n = 0;
    auto [end, problem] = std::from_chars(first, last, n);
    // Comparing end with last catches trailing text: "12x" stops at the x. A number too large for
    // long long still consumes its digits, so it passes this test and gets the range message
    // below.
    if (value.empty() || end != last || problem == std::errc::invalid_argument) {
        *error = name + ": '" + value + "' is not a number";
        return false;
    }
    const long long low = range ? range->low : INT32_MIN, high = range ? range->high : INT32_MAX;
    // The bounds on n come before the shift because shifting a 32-bit value by 32 or more, or by a
    // negative count, is undefined. With gaps of 20, n = 2 gives 20 >> 2 = 5, whose low bit is
    // set, so 2 is refused; n = 3 gives 2, so 3 is allowed.
    const bool gap = range && n >= 0 && n < 32 && (range->gaps >> n & 1);
    // The overflow code has to be tested as well as the limits, because from_chars leaves n at 0
    // on overflow and 0 may be in range.
    if (problem == std::errc::result_out_of_range || n < low || n > high || gap) {
        *error = name + ": '" + value + "' is out of range: ";
        // With gaps, a plain low-to-high range would promise values that are refused, so the
        // message lists the permitted ones instead.
        if (range && range->gaps)
            *error += std::string("one of ") + range->meaning;
        else
            *error += std::to_string(low) + " to " + std::to_string(high) +
                      (range ? std::string(" (") + range->meaning + ")" : std::string());
        return false;
    }
    *number = static_cast<int32_t>(n);
    return true;
}

// "Line one\nLine two" on the command line is a note with a line break,
// which the device keeps as CR LF.
std::u16string TextValue(const std::string& utf8) {
    std::u16string in = ce::FromUtf8(utf8), out;
    for (size_t i = 0; i < in.size(); ++i) {
        // Other backslashes are copied as they are, including one at the very end, where the
        // length test stops the look at the next character.
        if (in[i] == u'\\' && i + 1 < in.size() && in[i + 1] == u'n') {
            out += u"\r\n";
            // Steps over the n, which belongs to the pair already written as CR LF.
            ++i;
        } else {
            out += in[i];
        }
    }
    return out;
}

bool ParseDate(const std::string& text, double* date, std::string* error) {
    SYSTEMTIME t;
    // The result counts days, with the time of day as the fraction: noon on 1 January 2000 is
    // 36526.5. CheckValues relies on this when it compares whole days with floor.
    return ParseDateTime(text, false, &t, error) && SystemTimeToVariantTime(&t, date) != 0;
}

// The most the store keeps in one property: SQLite's limit on one value.
constexpr uint64_t kMaxPictureBytes = 1000000000;

// A picture from a host file, read no further than the store takes: only a
// regular file has an end to read to.
bool ReadPicture(const std::string& path, std::string* bytes, std::string* error) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (stat(path.c_str(), &st) != 0) {
        *error = "Picture: cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "Picture: " + path + " is not a regular file";
        return false;
    }
    // Tested before the buffer is sized, so an oversized file costs no memory. A file of exactly
    // the limit passes.
    if (static_cast<uint64_t>(st.st_size) > kMaxPictureBytes) {
        *error = "Picture: " + path + " has " + std::to_string(st.st_size) +
                 " bytes; the store takes a picture of at most " +
                 std::to_string(kMaxPictureBytes) + " bytes";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes->resize(static_cast<size_t>(st.st_size));
    // A file that has shrunk makes this read fail, and one that has grown still has a byte for the
    // peek below. An empty file passes both tests and gives an empty picture.
    in.read(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    // A file that changed meanwhile is refused rather than cut.
    if (!in || in.gcount() != static_cast<std::streamsize>(bytes->size()) || in.peek() != EOF) {
        *error = "Picture: cannot read " + path;
        return false;
    }
    return true;
}

// A flag as 'store add' takes it: yes, no, 1 or 0.
bool ParseFlag(const std::string& value, bool* on) {
    *on = value == "yes" || value == "1";
    // The spelling is exact, so "Yes" is refused. The flag is false both for "no" and for an
    // unreadable word, which means callers must look at the return value first.
    return *on || value == "no" || value == "0";
}

// The field of that name (case aside) for the kinds in mask; null with
// *error naming the nearest field when there is none.
const Field* FindField(const std::string& name, int mask, std::string* error) {
    std::vector<std::string> names;
    for (const Field& f : kFields) {
        // Fields of other kinds are skipped before their names are collected, so the suggestion
        // cannot offer a field this kind would refuse.
        if (!(f.kinds & mask))
            continue;
        // The pointer leads into the static field table; the caller does not free it.
        if (strcasecmp(f.name, name.c_str()) == 0)
            return &f;
        names.push_back(f.name);
    }
    *error = "no field '" + name + "' for this kind" + DidYouMean(name, names) +
             " (see 'ulcsim store fields')";
    return nullptr;
}

// Sets FIELD=VALUE on an item through its numbered properties.
bool SetField(IItem* item, int mask, const std::string& assignment, std::string* error) {
    // The first equals sign splits the word, so the value may contain more of them: "Body=a=b"
    // sets Body to "a=b". "Body=" gives an empty value.
    size_t eq = assignment.find('=');
    if (eq == std::string::npos) {
        *error = "'" + assignment + "' is not FIELD=VALUE";
        return false;
    }
    std::string name = assignment.substr(0, eq), value = assignment.substr(eq + 1);
    const Field* field = FindField(name, mask, error);
    if (!field)
        return false;
    // A picture goes through a stream instead of SetProps. The file is read completely before the
    // property is opened, so an unreadable file fails without touching the item's picture.
    if (field->id == kPropPicture) {
        std::string bytes;
        if (!ReadPicture(value, &bytes, error))
            return false;
        ComRef<IStream> stream;
        bool ok =
            SUCCEEDED(item->OpenProperty(kPropPicture, GENERIC_READ | GENERIC_WRITE, stream.Out()));
        ULONG written = 0;
        // The chain stops at the first failure, so a stream that did not open is not written and a
        // failed write is not committed.
        ok = ok && SUCCEEDED(stream->Write(bytes.data(), ULONG(bytes.size()), &written)) &&
             SUCCEEDED(stream->Commit(STGC_DEFAULT));
        if (!ok)
            *error = "cannot store the picture from " + value;
        return ok;
    }
    CEPROPVAL record;
    std::memset(&record, 0, sizeof record);
    record.propid = field->id;
    // Declared outside the switch because the record holds a bare pointer into this buffer, which
    // has to stay alive until SetProps has run.
    std::u16string text;
    // The property id carries its value type, and that type decides both how the text is parsed
    // and which member of the union is filled.
    switch (TypeFromPropId(field->id)) {
    case CEVT_LPWSTR:
        text = TextValue(value);
        record.val.lpwstr = text.data();
        break;
    case CEVT_R8:
        if (!ParseDate(value, &record.val.dblVal, error)) {
            *error = name + ": " + *error;
            return false;
        }
        break;
    case CEVT_BOOL: {
        bool on = false;
        if (!ParseFlag(value, &on)) {
            *error = name + ": yes or no";
            return false;
        }
        // All sixteen bits set is the COM form of true, VARIANT_TRUE, rather than 1.
        record.val.boolVal = on ? 0xFFFF : 0;
        break;
    }
    // Types not handled above are read as numbers, with the limits from kNumberRanges.
    default: {
        int32_t n = 0;
        if (!ParseFieldNumber(name, field->id, value, &n, error))
            return false;
        record.val.lVal = n;
    }
    }
    if (FAILED(item->SetProps(0, 1, &record))) {
        *error = "the store refused " + name;
        return false;
    }
    return true;
}

// The short forms a person types for a recurrence and a reminder, as the
// fields they set:
//   Recurrence=daily|weekly|monthly|monthnth|yearly|yearnth (or 0..6)
//   Days=MO,WE (the day-of-week mask)   Until=DATE   Count=N
//   Reminder=MINUTES (appointments: before the start) or DATE (tasks)
// A recurrence without Until, Count or NoEndDate has no end, and without
// Interval recurs every day, week, month or year.
bool ExpandShortForms(int mask, const std::vector<std::string>& in, std::vector<std::string>* out,
                      std::string* error) {
    // The name must be followed directly by the equals sign, so "Counter=3" is not taken for
    // Count. The size test comes first to keep the index inside the string.
    auto named = [&](const std::string& a, const char* name) {
        size_t n = std::strlen(name);
        return a.size() > n && a[n] == '=' && strncasecmp(a.c_str(), name, n) == 0;
    };
    // Words can come in any order, so a first pass notes whether an end or an interval is given
    // anywhere. Without it, "Recurrence=daily Count=3" would get the endless default before Count
    // was seen.
    bool ends = false, interval = false;
    for (const std::string& a : in) {
        ends = ends || named(a, "Until") || named(a, "Count") || named(a, "NoEndDate");
        interval = interval || named(a, "Interval");
    }
    for (const std::string& a : in) {
        // For a word without an equals sign, npos + 1 wraps to 0 and the value is the whole word.
        // That does no harm, since such a word matches no short form and is passed on unchanged.
        const std::string value = a.substr(a.find('=') + 1);
        if (named(a, "Recurrence")) {
            // The position is the recurrence number, so the "-" holds place 4 and keeps yearly at
            // 5 and yearnth at 6. A typed 4 gets through here and is refused later by the gap in
            // kNumberRanges.
            static const char* const kTypes[] = {"daily", "weekly", "monthly", "monthnth",
                                                 "-",     "yearly", "yearnth"};
            int type = -1;
            for (int t = 0; t < 7; ++t)
                if (strcasecmp(value.c_str(), kTypes[t]) == 0 || value == std::to_string(t))
                    type = t;
            if (type < 0) {
                *error = "Recurrence: daily, weekly, monthly, monthnth, yearly or yearnth";
                return false;
            }
            // "Recurrence=weekly" on its own becomes RecurrenceType=1, Interval=1 and
            // NoEndDate=yes.
            out->push_back("RecurrenceType=" + std::to_string(type));
            if (!interval)
                out->push_back("Interval=1");
            if (!ends)
                out->push_back("NoEndDate=yes");
        } else if (named(a, "Days")) {
            // The position is the bit number in the mask, with Sunday as bit 0.
            static const char* const kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
            long days = 0;
            std::stringstream list(value);
            // Names are not trimmed, so "MO, WE" is refused because of the space. An empty list
            // skips the loop and gives mask 0, which the range of 1 to 127 refuses later.
            for (std::string day; std::getline(list, day, ',');) {
                int bit = -1;
                for (int d = 0; d < 7; ++d)
                    if (strcasecmp(day.c_str(), kDays[d]) == 0)
                        bit = d;
                if (bit < 0) {
                    *error = "Days: a list of SU, MO, TU, WE, TH, FR, SA such as MO,WE";
                    return false;
                }
                // MO,WE gives 2 + 8 = 10. Naming a day twice changes nothing, because its bit is
                // already set.
                days |= 1L << bit;
            }
            out->push_back("DayOfWeekMask=" + std::to_string(days));
        } else if (named(a, "Until")) {
            out->push_back("PatternEndDate=" + value);
            // An end date and an endless recurrence exclude each other, so the flag is cleared
            // along with setting the date.
            out->push_back("NoEndDate=no");
        } else if (named(a, "Count")) {
            out->push_back("Occurrences=" + value);
            out->push_back("NoEndDate=no");
        } else if (named(a, "Reminder")) {
            out->push_back("ReminderSet=yes");
            // A task is reminded at a point in time, an appointment a number of minutes before its
            // start, so the same short form leads to fields of different types.
            out->push_back((mask & kTask ? "ReminderTime=" : "ReminderMinutesBeforeStart=") +
                           value);
        } else {
            // Words that are not FIELD=VALUE also go through here; the callers report them when
            // they split the word.
            out->push_back(a);
        }
    }
    return true;
}

// Whether the numbers of the assignments are in range and their dates fit
// together (an end before its start, a recurrence that ends before the item
// starts), before anything is stored. Assignments this check cannot read are
// left to AddItem, which reports them.
bool CheckValues(int mask, const std::vector<std::string>& assignments, std::string* error) {
    // The short forms' numbers first, so that the message names what was typed.
    for (const std::string& a : assignments) {
        const std::string name = a.substr(0, a.find('='));
        // Reminder is checked as a number just for appointments, since for a task its value is a
        // date. An id of 0 means this pass has nothing to check.
        const CEPROPID id = strcasecmp(name.c_str(), "Count") == 0 ? kPropRecurrenceOccurrences
                            : strcasecmp(name.c_str(), "Reminder") == 0 && (mask & kAppointment)
                                ? kPropReminderMinutesBeforeStart
                                : 0;
        int32_t number = 0;
        // The size test makes sure an equals sign follows the name. "Count=0" is refused here
        // under the name Count; after expansion the message would speak of Occurrences.
        if (id && a.size() > name.size() &&
            !ParseFieldNumber(name, id, a.substr(name.size() + 1), &number, error))
            return false;
    }
    std::vector<std::string> fields;
    std::string ignored;
    if (!ExpandShortForms(mask, assignments, &fields, &ignored))
        return true;
    // Holds the readable dates in the order given, with repeats kept, for dateOf to search.
    std::vector<std::pair<CEPROPID, double>> dates;
    for (const std::string& a : fields) {
        size_t eq = a.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = a.substr(0, eq), value = a.substr(eq + 1);
        for (const Field& f : kFields) {
            if (strcasecmp(f.name, name.c_str()) != 0 || !(f.kinds & mask))
                continue;
            const uint16_t type = TypeFromPropId(f.id);
            int32_t number = 0;
            double date = 0;
            // A bad number stops the check at once, whereas an unreadable date is merely left out
            // of the comparisons below.
            if (type == CEVT_I4 && !ParseFieldNumber(f.name, f.id, value, &number, error))
                return false;
            if (type == CEVT_R8 && ParseDate(value, &date, &ignored))
                dates.emplace_back(f.id, date);
        }
    }
    auto dateOf = [&](CEPROPID id, double* date) {
        // Searching from the back makes the last assignment win, which matches SetField, where a
        // later value replaces an earlier one.
        for (auto it = dates.rbegin(); it != dates.rend(); ++it)
            if (it->first == id) {
                *date = it->second;
                return true;
            }
        return false;
    };
    struct Order {
        CEPROPID earlier, later;
        bool byDay; // a date without its time (the recurrence's end day)
        const char* text;
    };
    // The pairs cover appointments and tasks together. Start belongs to appointments and StartDate
    // to tasks, so pairs of the other kind find no dates and are skipped.
    const Order orders[] = {
        {kPropStart, kPropEnd, false, "End is before Start"},
        {kPropStartDate, kPropDueDate, false, "DueDate is before StartDate"},
        {kPropRecurrencePatternStartDate, kPropRecurrencePatternEndDate, true,
         "the recurrence ends (Until, PatternEndDate) before it starts (PatternStartDate)"},
        {kPropStart, kPropRecurrencePatternEndDate, true,
         "the recurrence ends (Until, PatternEndDate) before the day of Start"},
        {kPropStartDate, kPropRecurrencePatternEndDate, true,
         "the recurrence ends (Until, PatternEndDate) before the day of StartDate"},
    };
    for (const Order& o : orders) {
        double earlier = 0, later = 0;
        // A pair is compared when both dates were given; no default is assumed for the missing
        // one.
        if (!dateOf(o.earlier, &earlier) || !dateOf(o.later, &later))
            continue;
        // A recurrence may end on the day it starts. With a start at 18:00, 36526.75, and an end
        // day of 36526.0, the floors are equal and the pair passes, though a plain comparison
        // would refuse it. Equal dates pass in either mode.
        if (o.byDay ? std::floor(later) < std::floor(earlier) : later < earlier) {
            *error = o.text;
            return false;
        }
    }
    return true;
}

} // namespace

// The span refers to kFieldRows without copying it, so a row added to the table is seen by every
// loop over kFields.
const std::span<const Field> kFields = kFieldRows;

} // namespace store

using namespace store;

bool CheckStoreAddWords(const std::vector<std::string>& words, std::string* error) {
    // words: the kind, then FIELD=VALUE words (the pattern has checked the kind).
    const int mask = words[0] == "contact"       ? kContact
                     : words[0] == "appointment" ? kAppointment
                                                 : kTask;
    std::vector<std::string> fields;
    bool ok = ExpandShortForms(mask, {words.begin() + 1, words.end()}, &fields, error);
    // The flag in the loop condition ends the check at the first bad field, so the message
    // describes that one.
    for (size_t i = 0; ok && i < fields.size(); ++i) {
        const size_t eq = fields[i].find('=');
        if (eq == std::string::npos) {
            *error = "'" + fields[i] + "' is not FIELD=VALUE";
            ok = false;
            continue;
        }
        const std::string name = fields[i].substr(0, eq), value = fields[i].substr(eq + 1);
        const Field* field = FindField(name, mask, error);
        bool flag;
        double date;
        // The picture branch comes before the type tests, so its value is accepted without opening
        // the file.
        if (!field) {
            ok = false;
        } else if (field->id == kPropPicture) {
            // A host file, read when the item is made.
        } else if (TypeFromPropId(field->id) == CEVT_R8 && !ParseDate(value, &date, error)) {
            *error = name + ": " + *error;
            ok = false;
        } else if (TypeFromPropId(field->id) == CEVT_BOOL && !ParseFlag(value, &flag)) {
            *error = name + ": yes or no";
            ok = false;
        } else if (TypeFromPropId(field->id) != CEVT_LPWSTR &&
                   TypeFromPropId(field->id) != CEVT_R8 && TypeFromPropId(field->id) != CEVT_BOOL) {
            char* end = nullptr;
            // A coarse test for a number: base 0 also lets "0x10" through. ParseFieldNumber, which
            // reads decimal alone, does the stricter check.
            std::strtol(value.c_str(), &end, 0);
            if (value.empty() || *end) {
                *error = name + ": a number";
                ok = false;
            }
        }
    }
    // The numbers in range and the dates in order, as the store can mean them.
    if (ok)
        ok = CheckValues(mask, {words.begin() + 1, words.end()}, error);
    if (!ok)
        *error = "store add " + words[0] + ": " + *error;
    return ok;
}

namespace store {

// A new item of the folder's kind with the assignments; its identifier.
long AddItem(Session& session, int folderNumber, const std::vector<std::string>& assignments,
             const std::vector<std::pair<std::u16string, std::u16string>>& attendees,
             std::string* error) {
    ComRef<IPOutlookItemCollection> items(session.Items(folderNumber));
    ComRef<IDispatch> object;
    // Failure is reported as identifier 0, here and at the end, which is what RunAdd tests for.
    if (!items || FAILED(object.KeepOnSuccess(items->Add(object.Out())))) {
        *error = "the store cannot add an item";
        return 0;
    }
    items.Reset();
    ComRef<IItem> item(AsItem(object.Get())); // released before object
    int kind = 0;
    // The kind is asked of the new item itself, and it decides which field names SetField accepts.
    bool ok = item && SUCCEEDED(item->get_DefaultItemType(&kind));
    std::vector<std::string> fields;
    ok = ok && ExpandShortForms(MaskOf(kind), assignments, &fields, error);
    // The first refused field leaves ok false, and with that Save below is not reached.
    for (size_t i = 0; ok && i < fields.size(); ++i)
        ok = SetField(item.Get(), MaskOf(kind), fields[i], error);
    if (ok && !attendees.empty()) {
        // The cast holds for an appointment alone. RunAdd keeps to this by refusing --attendee for
        // the other kinds, and another caller must do likewise.
        auto* appointment = static_cast<IAppointment*>(object.Get());
        ComRef<IRecipients> list;
        ok = SUCCEEDED(appointment->get_Recipients(list.Out()));
        for (size_t i = 0; ok && i < attendees.size(); ++i) {
            ComRef<IRecipient> r;
            ok = SUCCEEDED(list->Add(attendees[i].first.c_str(), r.Out())) &&
                 SUCCEEDED(r->put_Address(attendees[i].second.c_str()));
        }
        list.Reset();
        // Having attendees makes the appointment a meeting. This comes after the fields, so it
        // replaces a MeetingStatus given among them.
        if (ok && kind == olAppointmentItem)
            ok = SUCCEEDED(appointment->put_MeetingStatus(olMeeting));
    }
    LONG oid = 0;
    // The identifier is asked for after a successful Save, and failing to get it counts as a
    // failed add.
    if (ok && (FAILED(item->Save()) || FAILED(item->get_Oid(&oid)))) {
        *error = ce::PimStoreWasBusy() ? BusyStore("the item was not added")
                                       : "the store could not save the item";
        ok = false;
    }
    return ok ? oid : 0;
}

int RunAdd(Session& session, Args& args) {
    std::string error;
    if (args.Done())
        return Usage("store add contact|appointment|task FIELD=VALUE...");
    std::string kind = args.Take();
    int folder = kind == "contact"       ? olFolderContacts
                 : kind == "appointment" ? olFolderCalendar
                 : kind == "task"        ? olFolderTasks
                                         : 0;
    // Folder 0 marks an unknown kind, as none of the three folder numbers is 0.
    if (!folder)
        return Usage("store add: contact, appointment or task");
    std::vector<std::string> fields;
    std::vector<std::pair<std::u16string, std::u16string>> attendees;
    while (!args.Done()) {
        std::string a = args.Take();
        if (a == "--attendee") {
            if (folder != olFolderCalendar)
                return Usage("store add: --attendee goes with appointments");
            if (args.Done())
                return Usage("store add: --attendee needs 'NAME <ADDRESS>'");
            std::string who = args.Take();
            // The closing bracket is sought from the opening one onwards, so a ">" earlier in the
            // name is ignored. For 'Ann <a>' the positions are 4 and 6, and the address is the one
            // character between them.
            size_t lt = who.find('<'), gt = who.find('>', lt == std::string::npos ? 0 : lt);
            std::string name = who.substr(0, lt), address;
            if (lt != std::string::npos && gt != std::string::npos)
                address = who.substr(lt + 1, gt - lt - 1);
            // Removes the spaces between the name and the bracket, which would otherwise be stored
            // with the name.
            while (!name.empty() && name.back() == ' ')
                name.pop_back();
            // Catches missing brackets, an empty pair and one holding just spaces, as the address
            // is blank in all three cases. An empty name is allowed.
            if (address.find_first_not_of(' ') == std::string::npos)
                return Usage("store add: the attendee '" + who +
                             "' has no address; give 'NAME <ADDRESS>'");
            attendees.push_back({ce::FromUtf8(name), ce::FromUtf8(address)});
        } else {
            fields.push_back(a);
        }
    }
    // Attendees alone are enough to add an appointment; with neither fields nor attendees there is
    // nothing to store.
    if (fields.empty() && attendees.empty())
        return Usage("store add " + kind +
                     ": no fields given; give FIELD=VALUE (names in "
                     "'ulcsim store fields')");
    const int mask = folder == olFolderContacts   ? kContact
                     : folder == olFolderCalendar ? kAppointment
                                                  : kTask;
    // Runs before AddItem, so a number out of range or dates in the wrong order end as a usage
    // error before an item is created. Problems this check passes over come back from AddItem as a
    // failure.
    if (!CheckValues(mask, fields, &error))
        return Usage("store add " + kind + ": " + error);
    long oid = AddItem(session, folder, fields, attendees, &error);
    if (!oid)
        return Fail(error);
    if (JsonOutput())
        JsonWriter().BeginObject().Member("kind", kind).Member("oid", oid).EndObject().Print();
    else
        std::cout << "Added " << kind << " " << oid << "\n";
    return kOk;
}

bool CheckStoreAdd(const GivenWords& given, std::string* error) {
    return CheckStoreAddWords(given.positional, error);
}

} // namespace store
} // namespace sim
