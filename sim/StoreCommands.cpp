// store: list, show, add and generate items, as the device's Contacts,
// Calendar and Tasks applications do, through the store's object model.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <vector>

#include "platform/ce/device.h"
#include "platform/ce/files.h"
#include "platform/ce/heap.h"
#include "platform/ce/pimstore.h"
#include "platform/ce/time.h"
#include "sim/CommandTable.h"
#include "sim/Commands.h"
#include "sim/Device.h"
#include "sim/Json.h"
#include "sim/Store.h"

namespace sim {
namespace {

std::string g_storeError = "the store is not open";
bool g_storeOpen = false;

// What a change refused for another process's long hold on the store says.
std::string BusyStore(const std::string& outcome) {
    return "the store is busy: another command on this device kept it for 10 seconds (a bulk "
           "'store generate', say), so " + outcome + "; run it again when that one ends";
}

enum KindMask { kContact = 1, kAppointment = 2, kTask = 4, kTimed = kAppointment | kTask };

struct Field {
    const char* name;
    CEPROPID id;
    int kinds;
};

// The fields a person can set and see, by the names the store uses.
const Field kFields[] = {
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
    uint32_t gaps;
    const char* meaning;
};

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
    const NumberRange* range = nullptr;
    for (const NumberRange& r : kNumberRanges)
        if (r.id == id)
            range = &r;
    const char* first = value.c_str() + (value.size() > 1 && value[0] == '+' && value[1] != '-');
    const char* last = value.c_str() + value.size();
    long long n = 0;
    auto [end, problem] = std::from_chars(first, last, n);
    if (value.empty() || end != last || problem == std::errc::invalid_argument) {
        *error = name + ": '" + value + "' is not a number";
        return false;
    }
    const long long low = range ? range->low : INT32_MIN, high = range ? range->high : INT32_MAX;
    const bool gap = range && n >= 0 && n < 32 && (range->gaps >> n & 1);
    if (problem == std::errc::result_out_of_range || n < low || n > high || gap) {
        *error = name + ": '" + value + "' is out of range: ";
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

int MaskOf(int storeKind) {
    return storeKind == olContactItem ? kContact : storeKind == olAppointmentItem ? kAppointment
                                                                                  : kTask;
}

const char* KindWord(int storeKind) {
    return storeKind == olContactItem ? "contact" : storeKind == olAppointmentItem ? "appointment"
                                                                                   : "task";
}

std::string Utf8(const WCHAR* s) { return s ? ce::ToUtf8(s) : std::string(); }

// "Line one\nLine two" on the command line is a note with a line break,
// which the device keeps as CR LF.
std::u16string TextValue(const std::string& utf8) {
    std::u16string in = ce::FromUtf8(utf8), out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == u'\\' && i + 1 < in.size() && in[i + 1] == u'n') {
            out += u"\r\n";
            ++i;
        } else {
            out += in[i];
        }
    }
    return out;
}

bool ParseDate(const std::string& text, double* date, std::string* error) {
    SYSTEMTIME t;
    return ParseDateTime(text, false, &t, error) && SystemTimeToVariantTime(&t, date) != 0;
}

std::string DateText(double date) {
    if (date == kNoDate)
        return "(none)";
    SYSTEMTIME t;
    if (!VariantTimeToSystemTime(date, &t))
        return "(invalid)";
    char buffer[32];
    if (t.wHour == 0 && t.wMinute == 0 && t.wSecond == 0)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", t.wYear, t.wMonth, t.wDay);
    else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d", t.wYear, t.wMonth,
                      t.wDay, t.wHour, t.wMinute);
    return buffer;
}

// One logged-on session of the store, as a host application holds it.
class Session {
public:
    bool Open(std::string* error) {
        if (!StoreReady(error))
            return false;
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) ||
            FAILED(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IPOutlookApp2, reinterpret_cast<void**>(&app_))) ||
            FAILED(app_->Logon(0))) {
            *error = "cannot log on to the PIM store";
            return false;
        }
        loggedOn_ = true;
        return true;
    }
    ~Session() {
        if (app_) {
            if (loggedOn_)
                app_->Logoff();
            app_->Release();
        }
    }
    IPOutlookApp2* App() const { return app_; }

    IPOutlookItemCollection* Items(int folderNumber) {
        IFolder* folder = nullptr;
        IPOutlookItemCollection* items = nullptr;
        if (SUCCEEDED(app_->GetDefaultFolder(folderNumber, &folder))) {
            if (FAILED(folder->get_Items(&items)))
                items = nullptr;
            folder->Release();
        }
        return items;
    }

private:
    IPOutlookApp2* app_ = nullptr;
    bool loggedOn_ = false;
};

IItem* AsItem(IDispatch* object) {
    IItem* item = nullptr;
    if (FAILED(object->QueryInterface(IID_IItem, reinterpret_cast<void**>(&item))))
        return nullptr;
    return item;
}

// Set when a read ran out of memory, so that a command does not show what it
// could not read as if it were not there.
bool g_outOfMemory = false;

bool Succeeded(HRESULT hr) {
    if (hr == E_OUTOFMEMORY)
        g_outOfMemory = true;
    return SUCCEEDED(hr);
}

// A listing that lacks what memory did not allow fails instead.
int Finished() {
    return g_outOfMemory ? Fail("out of memory: what was shown is incomplete") : kOk;
}

// Text for the terminal appended to *out, without a copy on the way for the
// plain ASCII that most fields hold.
void AppendUtf8(const WCHAR* s, std::string* out) {
    if (!s)
        return;
    size_t n = 0;
    bool ascii = true;
    for (; s[n]; ++n)
        ascii = ascii && s[n] < 0x80;
    if (!ascii) {
        *out += ce::ToUtf8(std::u16string(s, n));
        return;
    }
    const size_t at = out->size();
    out->resize(at + n);
    for (size_t i = 0; i < n; ++i)
        (*out)[at + i] = static_cast<char>(s[i]);
}

// The record block GetProps answers into, kept between the reads of a
// listing so that it does not allocate one per property; FreePropertyBlock
// frees it.
struct PropertyBlock {
    CEPROPVAL* values = nullptr;
    ULONG capacity = 0;
};

void FreePropertyBlock(PropertyBlock* block) {
    if (block->values)
        HeapFree(GetProcessHeap(), 0, block->values);
    *block = {};
}

// Reads one property of an item into the block: the value, or null when it
// is not set (or the read failed). Not for the picture, which is a stream.
const CEPROPVAL* ReadProperty(IItem* item, CEPROPID id, PropertyBlock* block) {
    // GetProps reports the bytes of this answer in `size`; the block keeps
    // its room unless GetProps made a new one.
    ULONG size = block->capacity;
    CEPROPVAL* before = block->values;
    HRESULT hr = item->GetProps(&id, CEDB_ALLOWREALLOC, 1, &block->values, &size,
                                GetProcessHeap());
    if (block->values != before)
        block->capacity = size;
    const CEPROPVAL* value = block->values;
    if (!Succeeded(hr) || !value || (value->wFlags & CEDB_PROPNOTFOUND))
        return nullptr;
    return value;
}

// The bytes of the item's picture; 0 when it has none.
ULONGLONG PictureSize(IItem* item) {
    IStream* stream = nullptr;
    if (!Succeeded(item->OpenProperty(kPropPicture, GENERIC_READ, &stream)))
        return 0;
    ULONGLONG size = 0;
    stream->Seek(0, 2, &size);
    stream->Release();
    return size;
}

// A text value on one line: the device's line break CR LF as "\n" (as 'store
// add' takes it), a lone CR or LF and the other control characters as \xHH,
// so that a value cannot look like further lines of fields.
void EscapeLineBreaks(std::string* text, size_t from) {
    std::string out;
    for (size_t i = from; i < text->size(); ++i) {
        const unsigned char c = static_cast<unsigned char>((*text)[i]);
        if (c == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') {
            out += "\\n";
            ++i;
        } else if (c < 0x20 && c != '\t') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    text->replace(from, std::string::npos, out);
}

// One property of an item for the terminal, appended to *out; nothing when
// it is not set.
void AppendPropertyText(IItem* item, CEPROPID id, PropertyBlock* block, std::string* out) {
    if (id == kPropPicture) {
        if (ULONGLONG size = PictureSize(item))
            *out += std::to_string(size) + " bytes";
        return;
    }
    const CEPROPVAL* value = ReadProperty(item, id, block);
    if (!value)
        return;
    switch (TypeFromPropId(value->propid)) {
    case CEVT_LPWSTR: {
        const size_t at = out->size();
        AppendUtf8(value->val.lpwstr, out);
        bool plain = true;
        for (size_t i = at; i < out->size() && plain; ++i)
            plain = static_cast<unsigned char>((*out)[i]) >= 0x20 || (*out)[i] == '\t';
        if (!plain)
            EscapeLineBreaks(out, at);
        break;
    }
    case CEVT_R8: *out += DateText(value->val.dblVal); break;
    case CEVT_BOOL: *out += value->val.boolVal ? "yes" : "no"; break;
    default: *out += std::to_string(value->val.lVal); break;
    }
}

// One property of an item as a member of a JSON object, named as the field;
// nothing when it is not set. Texts as they are stored, dates as 'store
// show' writes them, flags as true or false, numbers as numbers, the picture
// as its size in bytes.
void WritePropertyJson(IItem* item, const Field& field, PropertyBlock* block, JsonWriter& json) {
    if (field.id == kPropPicture) {
        if (ULONGLONG size = PictureSize(item))
            json.Member(field.name, size);
        return;
    }
    const CEPROPVAL* value = ReadProperty(item, field.id, block);
    if (!value)
        return;
    switch (TypeFromPropId(value->propid)) {
    case CEVT_LPWSTR:
        json.Member(field.name, std::u16string_view(value->val.lpwstr ? value->val.lpwstr : u""));
        break;
    case CEVT_R8:
        if (value->val.dblVal == kNoDate)
            json.Key(field.name).Null();
        else
            json.Member(field.name, DateText(value->val.dblVal));
        break;
    case CEVT_BOOL: json.Member(field.name, value->val.boolVal != 0); break;
    default: json.Member(field.name, static_cast<long>(value->val.lVal)); break;
    }
}

// One property of an item for the terminal; "" when it is not set.
std::string PropertyText(IItem* item, CEPROPID id) {
    PropertyBlock block;
    std::string text;
    AppendPropertyText(item, id, &block, &text);
    FreePropertyBlock(&block);
    return text;
}

// The most the store keeps in one property: SQLite's limit on one value.
constexpr uint64_t kMaxPictureBytes = 1000000000;

// A picture from a host file, read no further than the store takes: only a
// regular file has an end to read to.
bool ReadPicture(const std::string& path, std::string* bytes, std::string* error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *error = "Picture: cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "Picture: " + path + " is not a regular file";
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxPictureBytes) {
        *error = "Picture: " + path + " has " + std::to_string(st.st_size) +
                 " bytes; the store takes a picture of at most " +
                 std::to_string(kMaxPictureBytes) + " bytes";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes->resize(static_cast<size_t>(st.st_size));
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
    return *on || value == "no" || value == "0";
}

// The field of that name (case aside) for the kinds in mask; null with
// *error naming the nearest field when there is none.
const Field* FindField(const std::string& name, int mask, std::string* error) {
    std::vector<std::string> names;
    for (const Field& f : kFields) {
        if (!(f.kinds & mask))
            continue;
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
    size_t eq = assignment.find('=');
    if (eq == std::string::npos) {
        *error = "'" + assignment + "' is not FIELD=VALUE";
        return false;
    }
    std::string name = assignment.substr(0, eq), value = assignment.substr(eq + 1);
    const Field* field = FindField(name, mask, error);
    if (!field)
        return false;
    if (field->id == kPropPicture) {
        std::string bytes;
        if (!ReadPicture(value, &bytes, error))
            return false;
        IStream* stream = nullptr;
        bool ok = SUCCEEDED(item->OpenProperty(kPropPicture, GENERIC_READ | GENERIC_WRITE, &stream));
        ULONG written = 0;
        ok = ok && SUCCEEDED(stream->Write(bytes.data(), ULONG(bytes.size()), &written)) &&
             SUCCEEDED(stream->Commit(STGC_DEFAULT));
        if (stream)
            stream->Release();
        if (!ok)
            *error = "cannot store the picture from " + value;
        return ok;
    }
    CEPROPVAL record;
    std::memset(&record, 0, sizeof record);
    record.propid = field->id;
    std::u16string text;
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
        record.val.boolVal = on ? 0xFFFF : 0;
        break;
    }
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
    auto named = [&](const std::string& a, const char* name) {
        size_t n = std::strlen(name);
        return a.size() > n && a[n] == '=' && strncasecmp(a.c_str(), name, n) == 0;
    };
    bool ends = false, interval = false;
    for (const std::string& a : in) {
        ends = ends || named(a, "Until") || named(a, "Count") || named(a, "NoEndDate");
        interval = interval || named(a, "Interval");
    }
    for (const std::string& a : in) {
        const std::string value = a.substr(a.find('=') + 1);
        if (named(a, "Recurrence")) {
            static const char* const kTypes[] = {"daily", "weekly", "monthly", "monthnth",
                                                 "-",     "yearly", "yearnth"};
            int type = -1;
            for (int t = 0; t < 7; ++t)
                if (strcasecmp(value.c_str(), kTypes[t]) == 0 ||
                    value == std::to_string(t))
                    type = t;
            if (type < 0) {
                *error = "Recurrence: daily, weekly, monthly, monthnth, yearly or yearnth";
                return false;
            }
            out->push_back("RecurrenceType=" + std::to_string(type));
            if (!interval)
                out->push_back("Interval=1");
            if (!ends)
                out->push_back("NoEndDate=yes");
        } else if (named(a, "Days")) {
            static const char* const kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
            long days = 0;
            std::stringstream list(value);
            for (std::string day; std::getline(list, day, ',');) {
                int bit = -1;
                for (int d = 0; d < 7; ++d)
                    if (strcasecmp(day.c_str(), kDays[d]) == 0)
                        bit = d;
                if (bit < 0) {
                    *error = "Days: a list of SU, MO, TU, WE, TH, FR, SA such as MO,WE";
                    return false;
                }
                days |= 1L << bit;
            }
            out->push_back("DayOfWeekMask=" + std::to_string(days));
        } else if (named(a, "Until")) {
            out->push_back("PatternEndDate=" + value);
            out->push_back("NoEndDate=no");
        } else if (named(a, "Count")) {
            out->push_back("Occurrences=" + value);
            out->push_back("NoEndDate=no");
        } else if (named(a, "Reminder")) {
            out->push_back("ReminderSet=yes");
            out->push_back((mask & kTask ? "ReminderTime=" : "ReminderMinutesBeforeStart=") +
                           value);
        } else {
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
        const CEPROPID id = strcasecmp(name.c_str(), "Count") == 0 ? kPropRecurrenceOccurrences
                            : strcasecmp(name.c_str(), "Reminder") == 0 && (mask & kAppointment)
                                ? kPropReminderMinutesBeforeStart
                                : 0;
        int32_t number = 0;
        if (id && a.size() > name.size() &&
            !ParseFieldNumber(name, id, a.substr(name.size() + 1), &number, error))
            return false;
    }
    std::vector<std::string> fields;
    std::string ignored;
    if (!ExpandShortForms(mask, assignments, &fields, &ignored))
        return true;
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
            if (type == CEVT_I4 && !ParseFieldNumber(f.name, f.id, value, &number, error))
                return false;
            if (type == CEVT_R8 && ParseDate(value, &date, &ignored))
                dates.emplace_back(f.id, date);
        }
    }
    auto dateOf = [&](CEPROPID id, double* date) {
        for (auto it = dates.rbegin(); it != dates.rend(); ++it)
            if (it->first == id) {
                *date = it->second;
                return true;
            }
        return false;
    };
    struct Order {
        CEPROPID earlier, later;
        bool byDay;  // a date without its time (the recurrence's end day)
        const char* text;
    };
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
        if (!dateOf(o.earlier, &earlier) || !dateOf(o.later, &later))
            continue;
        if (o.byDay ? std::floor(later) < std::floor(earlier) : later < earlier) {
            *error = o.text;
            return false;
        }
    }
    return true;
}

}  // namespace

bool CheckStoreAddWords(const std::vector<std::string>& words, std::string* error) {
    // words: the kind, then FIELD=VALUE words (the pattern has checked the kind).
    const int mask = words[0] == "contact" ? kContact : words[0] == "appointment" ? kAppointment
                                                                                 : kTask;
    std::vector<std::string> fields;
    bool ok = ExpandShortForms(mask, {words.begin() + 1, words.end()}, &fields, error);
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

namespace {

// A new item of the folder's kind with the assignments; its identifier.
long AddItem(Session& session, int folderNumber, const std::vector<std::string>& assignments,
             const std::vector<std::pair<std::u16string, std::u16string>>& attendees,
             std::string* error) {
    IPOutlookItemCollection* items = session.Items(folderNumber);
    IDispatch* object = nullptr;
    if (!items || FAILED(items->Add(&object))) {
        if (items)
            items->Release();
        *error = "the store cannot add an item";
        return 0;
    }
    items->Release();
    IItem* item = AsItem(object);
    int kind = 0;
    bool ok = item && SUCCEEDED(item->get_DefaultItemType(&kind));
    std::vector<std::string> fields;
    ok = ok && ExpandShortForms(MaskOf(kind), assignments, &fields, error);
    for (size_t i = 0; ok && i < fields.size(); ++i)
        ok = SetField(item, MaskOf(kind), fields[i], error);
    if (ok && !attendees.empty()) {
        auto* appointment = static_cast<IAppointment*>(object);
        IRecipients* list = nullptr;
        ok = SUCCEEDED(appointment->get_Recipients(&list));
        for (size_t i = 0; ok && i < attendees.size(); ++i) {
            IRecipient* r = nullptr;
            ok = SUCCEEDED(list->Add(attendees[i].first.c_str(), &r)) &&
                 SUCCEEDED(r->put_Address(attendees[i].second.c_str()));
            if (r)
                r->Release();
        }
        if (list)
            list->Release();
        if (ok && kind == olAppointmentItem)
            ok = SUCCEEDED(appointment->put_MeetingStatus(olMeeting));
    }
    LONG oid = 0;
    if (ok && (FAILED(item->Save()) || FAILED(item->get_Oid(&oid)))) {
        *error = ce::PimStoreWasBusy() ? BusyStore("the item was not added")
                                       : "the store could not save the item";
        ok = false;
    }
    if (item)
        item->Release();
    object->Release();
    return ok ? oid : 0;
}

const std::pair<int, const char*> kFolders[] = {
    {olFolderContacts, "contacts"}, {olFolderCalendar, "appointments"}, {olFolderTasks, "tasks"}};

// The line of an item in a listing, without its identifier, appended to *out.
void AppendSummary(IItem* item, int kind, PropertyBlock* block, std::string* out) {
    if (kind == olContactItem) {
        const size_t at = out->size();
        AppendPropertyText(item, kPropFileAs, block, out);
        if (out->size() == at) {
            AppendPropertyText(item, kPropFirstName, block, out);
            *out += ' ';
            AppendPropertyText(item, kPropLastName, block, out);
        }
        const size_t mobile = out->size();
        *out += "  ";
        AppendPropertyText(item, kPropMobileTelephoneNumber, block, out);
        if (out->size() == mobile + 2)
            out->resize(mobile);
        return;
    }
    const size_t at = out->size();
    AppendPropertyText(item, kind == olAppointmentItem ? kPropStart : kPropDueDate, block, out);
    if (out->size() != at)
        *out += "  ";
    bool done = false;
    if (kind == olTaskItem) {
        std::string complete;
        AppendPropertyText(item, kPropComplete, block, &complete);
        done = complete == "yes";
    }
    AppendPropertyText(item, kPropSubject, block, out);
    if (done)
        *out += "  (done)";
}

// The listing; with --json one document, {"contacts": [{"oid": N,
// "summary": TEXT}, ...], ...} with the folders asked for, in this order.
int List(Session& session, const std::string& which) {
    const bool json = JsonOutput();
    JsonWriter document;
    if (json)
        document.BeginObject();
    bool any = false;
    // The lines go out in pieces of about this size, not one by one.
    constexpr size_t kPiece = 64 * 1024;
    std::string lines;
    PropertyBlock block;
    auto flush = [&lines] {
        std::cout.write(lines.data(), static_cast<std::streamsize>(lines.size()));
        lines.clear();
    };
    for (auto& [number, name] : kFolders) {
        if (!which.empty() && which != name)
            continue;
        any = true;
        IPOutlookItemCollection* items = session.Items(number);
        int count = 0;
        if (!items || FAILED(items->get_Count(&count))) {
            if (items)
                items->Release();
            FreePropertyBlock(&block);
            return Fail(std::string("cannot read the ") + name);
        }
        if (json)
            document.Key(name).BeginArray();
        else
            std::cout << name << " (" << count << ")\n";
        lines.reserve(kPiece + 4096);
        // One read transaction for the whole walk.
        const bool batch = ce::BeginPimBatch(false);
        for (int i = 1; i <= count; ++i) {
            IDispatch* object = nullptr;
            if (!Succeeded(items->Item(i, &object)))
                continue;
            if (IItem* item = AsItem(object)) {
                LONG oid = 0;
                int kind = 0;
                Succeeded(item->get_Oid(&oid));
                Succeeded(item->get_DefaultItemType(&kind));
                if (json) {
                    std::string summary;
                    AppendSummary(item, kind, &block, &summary);
                    document.BeginObject().Member("oid", static_cast<long>(oid));
                    document.Member("summary", summary).EndObject();
                } else {
                    char digits[16];
                    auto end = std::to_chars(digits, digits + sizeof digits, oid).ptr;
                    lines += "  ";
                    lines.append(digits, end);
                    lines += "  ";
                    AppendSummary(item, kind, &block, &lines);
                    lines += '\n';
                }
                item->Release();
            }
            object->Release();
            if (lines.size() >= kPiece)
                flush();
        }
        flush();
        if (batch)
            ce::EndPimBatch(true);
        items->Release();
        if (json)
            document.EndArray();
    }
    FreePropertyBlock(&block);
    if (!any)
        return Usage("store list: contacts, appointments or tasks");
    if (json && !g_outOfMemory)
        document.EndObject().Print();
    return Finished();
}

int Show(Session& session, long oid) {
    IItem* item = nullptr;
    if (!Succeeded(session.App()->GetItemFromOidEx(static_cast<LONG>(oid), 0, &item)))
        return g_outOfMemory ? Finished()
                             : Fail("no item " + std::to_string(oid) + " in the store");
    int kind = 0;
    item->get_DefaultItemType(&kind);
    // --json: {"kind": K, "oid": N, "fields": {NAME: VALUE, ...}} and, for an
    // appointment, "attendees": [{"name": TEXT, "address": TEXT}, ...].
    JsonWriter json;
    if (JsonOutput()) {
        PropertyBlock block;
        json.BeginObject().Member("kind", KindWord(kind)).Member("oid", oid);
        json.Key("fields").BeginObject();
        for (const Field& f : kFields)
            if (f.kinds & MaskOf(kind))
                WritePropertyJson(item, f, &block, json);
        json.EndObject();
        FreePropertyBlock(&block);
    } else {
        std::cout << KindWord(kind) << " " << oid << "\n";
    }
    for (const Field& f : kFields) {
        if (JsonOutput() || !(f.kinds & MaskOf(kind)))
            continue;
        std::string text = PropertyText(item, f.id);
        if (!text.empty())
            std::cout << "  " << f.name << ": " << text << "\n";
    }
    item->Release();
    if (JsonOutput() && kind == olAppointmentItem)
        json.Key("attendees").BeginArray();
    if (kind == olAppointmentItem) {
        IDispatch* object = nullptr;
        if (SUCCEEDED(session.App()->GetItemFromOid(static_cast<LONG>(oid), &object))) {
            IRecipients* list = nullptr;
            int count = 0;
            if (SUCCEEDED(static_cast<IAppointment*>(object)->get_Recipients(&list)) &&
                SUCCEEDED(list->get_Count(&count)))
                for (int i = 1; i <= count; ++i) {
                    IRecipient* r = nullptr;
                    BSTR name = nullptr, address = nullptr;
                    if (Succeeded(list->Item(i, &r))) {
                        Succeeded(r->get_Name(&name));
                        Succeeded(r->get_Address(&address));
                        if (JsonOutput())
                            json.BeginObject().Member("name", Utf8(name))
                                .Member("address", Utf8(address)).EndObject();
                        else {
                            std::string line = Utf8(name) + " <" + Utf8(address) + ">";
                            EscapeLineBreaks(&line, 0);
                            std::cout << "  Attendee: " << line << "\n";
                        }
                        SysFreeString(name);
                        SysFreeString(address);
                        r->Release();
                    }
                }
            if (list)
                list->Release();
            object->Release();
        }
        if (JsonOutput())
            json.EndArray();
    }
    if (JsonOutput() && !g_outOfMemory) {
        json.EndObject();
        json.Print();
    }
    return Finished();
}

void WriteDeviceFile(const char16_t* path, const std::string& bytes) {
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(f);
}

// A tiny WAV file and a tiny PNG, so that the demo contact has a ring tone
// and a picture to send.
std::string Bytes(std::initializer_list<unsigned char> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string DemoWave() {
    // RIFF header of 8-bit mono PCM at 8000 Hz, then eight samples.
    return Bytes({'R', 'I', 'F', 'F', 0x2c, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                  0x10, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1f, 0, 0, 0x40, 0x1f, 0, 0,
                  1, 0, 8, 0, 'd', 'a', 't', 'a', 8, 0, 0, 0,
                  0x80, 0xa0, 0xc0, 0xa0, 0x80, 0x60, 0x40, 0x60});
}

std::string DemoPicture() {
    // The signature and header chunk of a 1x1 PNG.
    return Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 0x0d, 'I', 'H', 'D', 'R',
                  0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0x1f, 0x15, 0xc4, 0x89});
}

bool FillDemoStore(std::string* error) {
    Session session;
    if (!session.Open(error))
        return false;
    CreateDirectoryW(u"\\My Documents\\My Ringtones", nullptr);
    WriteDeviceFile(u"\\My Documents\\My Ringtones\\chime.wav", DemoWave());
    std::string picture = ce::DeviceRoot() + "/Temp/.demo-picture.png";
    {
        std::ofstream out(picture, std::ios::binary);
        out << DemoPicture();
    }
    struct Item {
        int folder;
        std::vector<std::string> fields;
        std::vector<std::pair<std::u16string, std::u16string>> attendees;
    };
    std::vector<Item> items = {
        {olFolderContacts,
         {"FirstName=Ann", "LastName=Lee", "FileAs=Lee, Ann", "Title=Dr.", "Nickname=Annie",
          "CompanyName=Corvane Ltd;", "Department=Research", "JobTitle=Engineer",
          "OfficeLocation=Building 4", "BusinessTelephoneNumber=+44 20 7946 0001",
          "MobileTelephoneNumber=+44 7700 900123", "HomeTelephoneNumber=+44 20 7946 0002",
          "Email1Address=ann.lee@example.com", "Email2Address=ann@example.org",
          "IM1Address=ann.lee@im.example.com", "CompanyTelephoneNumber=+44 20 7946 0000",
          "BusinessAddressStreet=1 Dock Road", "BusinessAddressCity=London",
          "BusinessAddressState=Greater London", "BusinessAddressPostalCode=E16 2AA",
          "BusinessAddressCountry=United Kingdom", "HomeAddressStreet=2 Elm Street",
          "HomeAddressCity=Leeds", "HomeAddressPostalCode=LS1 4AP",
          "Body=Met at the MMS workshop.\\nPrefers e-mail.", "Birthday=1980-02-15",
          "Anniversary=2005-06-18", "WebPage=http://www.example.com/ann", "Spouse=Sam",
          "Categories=Business", "RingTone=\\My Documents\\My Ringtones\\chime.wav",
          "Picture=" + picture},
         {}},
        {olFolderContacts,
         {"FirstName=Bo", "LastName=Chen", "MobileTelephoneNumber=(0161) 496-0000",
          "Email1Address=bo.chen@example.net"},
         {}},
        {olFolderCalendar,
         {"Subject=Team stand-up", "Location=Room 2", "Start=2026-12-21T09:30",
          "End=2026-12-21T09:45", "RecurrenceType=1", "Interval=1", "DayOfWeekMask=62",
          "PatternStartDate=2026-12-21", "NoEndDate=yes", "Body=Daily round.\\nBe brief."},
         {}},
        {olFolderCalendar,
         {"Subject=Design review", "Location=Board room", "Start=2026-12-23T14:00",
          "End=2026-12-23T15:30", "Reminder=15", "BusyStatus=2", "Categories=Project",
          "Body=Slides first.\\nThen the demo.", "Recurrence=weekly", "Interval=2",
          "Days=MO,WE", "Until=2027-06-30"},
         {{u"Ann Lee", u"ann.lee@example.com"}, {u"Bo Chen", u"bo.chen@example.net"}}},
        {olFolderTasks,
         {"Subject=Send the quarterly report", "StartDate=2026-12-20", "DueDate=2026-12-31",
          "Importance=2", "ReminderSet=yes", "ReminderTime=2026-12-30T09:00"},
         {}},
        {olFolderTasks,
         {"Subject=Book the venue", "DueDate=2026-12-01", "Complete=yes",
          "DateCompleted=2026-11-28"},
         {}},
        {olFolderTasks,
         {"Subject=Back up the phone", "StartDate=2027-01-04T18:00", "DueDate=2027-01-04T19:00",
          "Importance=1", "Categories=Home", "Reminder=2027-01-04T17:45",
          "Recurrence=monthly", "Interval=1", "DayOfMonth=4", "Count=12"},
         {}},
    };
    for (auto& item : items)
        if (!AddItem(session, item.folder, item.fields, item.attendees, error))
            return false;
    DeleteFileW(ce::FromUtf8("\\Temp\\.demo-picture.png").c_str());
    return true;
}

}  // namespace

bool OpenDeviceStore(std::string* error) {
    const std::string host = ce::HostPathOf(kStoreFile);
    const bool fresh = !ce::HostFileExists(host);
    g_storeOpen = ce::OpenPimDatabase(host, &g_storeError, DeviceReadOnly());
    if (!g_storeOpen) {
        *error = g_storeError;
        return false;
    }
    if (fresh && !FillDemoStore(error)) {
        ce::ClosePimDatabase();
        DeleteFileW(kStoreFile);
        g_storeOpen = false;
        g_storeError = *error;
        return false;
    }
    return true;
}

std::string StoredKindOf(long oid) {
    Session session;
    std::string error;
    IItem* item = nullptr;
    if (!session.Open(&error) ||
        FAILED(session.App()->GetItemFromOidEx(static_cast<LONG>(oid), 0, &item)))
        return std::string();
    int kind = 0;
    const bool known = SUCCEEDED(item->get_DefaultItemType(&kind));
    item->Release();
    return known ? KindWord(kind) : std::string();
}

bool StoreReady(std::string* error) {
    if (!g_storeOpen)
        *error = g_storeError;
    return g_storeOpen;
}

int RunStore(Args& args) {
    if (args.Done())
        return Usage("store: list, show, add, fields or generate");
    std::string verb = args.Take();
    if (verb == "fields") {
        for (const Field& f : kFields)
            std::cout << f.name << "  (" << ((f.kinds & kContact) ? "contact " : "")
                      << ((f.kinds & kAppointment) ? "appointment " : "")
                      << ((f.kinds & kTask) ? "task" : "") << ")\n";
        return kOk;
    }
    Session session;
    std::string error;
    if (!session.Open(&error))
        return Fail(error);
    if (verb == "list")
        return List(session, args.Done() ? std::string() : args.Take());
    if (verb == "show") {
        if (args.Done())
            return Usage("store show OID");
        long oid;
        if (!ParseItemNumber(args.Take(), &oid, &error))
            return Usage("store show: " + error);
        if (!args.Done())
            return Usage("store show takes one OID");
        return Show(session, oid);
    }
    if (verb == "add") {
        if (args.Done())
            return Usage("store add contact|appointment|task FIELD=VALUE...");
        std::string kind = args.Take();
        int folder = kind == "contact"       ? olFolderContacts
                     : kind == "appointment" ? olFolderCalendar
                     : kind == "task"        ? olFolderTasks
                                             : 0;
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
                size_t lt = who.find('<'), gt = who.find('>', lt == std::string::npos ? 0 : lt);
                std::string name = who.substr(0, lt), address;
                if (lt != std::string::npos && gt != std::string::npos)
                    address = who.substr(lt + 1, gt - lt - 1);
                while (!name.empty() && name.back() == ' ')
                    name.pop_back();
                if (address.find_first_not_of(' ') == std::string::npos)
                    return Usage("store add: the attendee '" + who +
                                 "' has no address; give 'NAME <ADDRESS>'");
                attendees.push_back({ce::FromUtf8(name), ce::FromUtf8(address)});
            } else {
                fields.push_back(a);
            }
        }
        if (fields.empty() && attendees.empty())
            return Usage("store add " + kind + ": no fields given; give FIELD=VALUE (names in "
                         "'ulcsim store fields')");
        const int mask = folder == olFolderContacts   ? kContact
                         : folder == olFolderCalendar ? kAppointment
                                                      : kTask;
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
    if (verb == "generate") {
        if (args.Done() || args.Take() != "--contacts" || args.Done())
            return Usage("store generate --contacts N");
        long n = 0;
        if (!ParseCount(args.Take(), kMostGenerated, &n))
            return Usage("store generate: N from 1 to 1000000");
        const bool terminal = isatty(STDERR_FILENO);
        const char* first[] = {"Ann", "Bo", "Cleo", "Dev", "Eli", "Fay", "Gus", "Hana"};
        const char* last[] = {"Lee", "Chen", "Okafor", "Silva", "Novak", "Haddad", "Berg"};
        // One transaction for the lot: synced once, and all or nothing.
        if (!ce::BeginPimBatch())
            return Fail(ce::PimStoreWasBusy() ? BusyStore("no contact was added")
                                              : "the store cannot start the additions");
        for (long i = 0; i < n; ++i) {
            char mobile[32], mail[64];
            std::snprintf(mobile, sizeof mobile, "+44 7700 %06ld", 100000 + i % 900000);
            std::snprintf(mail, sizeof mail, "person%ld@example.com", i + 1);
            std::vector<std::string> fields = {
                std::string("FirstName=") + first[i % 8], std::string("LastName=") + last[i % 7],
                std::string("MobileTelephoneNumber=") + mobile,
                std::string("Email1Address=") + mail, "HomeAddressStreet=" + std::to_string(i + 1) +
                                                          " High Street",
                "HomeAddressCity=York", "Body=Generated contact " + std::to_string(i + 1) +
                                            ".\\nSecond line."};
            if (!AddItem(session, olFolderContacts, fields, {}, &error)) {
                ce::EndPimBatch(false);
                return Fail(error + "; no contact was added");
            }
            if (terminal && (i % 100 == 99 || i + 1 == n))
                std::cerr << "\rgenerated " << i + 1 << " of " << n << std::flush;
        }
        if (terminal)
            std::cerr << "\n";
        if (!ce::EndPimBatch(true))
            return Fail("the store could not save the contacts; none was added");
        std::cout << "Added " << n << " contacts\n";
        return kOk;
    }
    return Usage("store: unknown verb '" + verb + "'");
}

namespace {

bool CheckGenerate(const GivenWords& given, std::string* error) {
    if (!given.Has("--contacts"))
        *error = "store generate --contacts N";
    return error->empty();
}

bool CheckStoreAdd(const GivenWords& given, std::string* error) {
    return CheckStoreAddWords(given.positional, error);
}

}  // namespace

// The commands of this file: help, verbs and the words each takes.
const Command kStoreCommand = {
    "store",
    "",
    "Works on the device's PIM store (\\pim.vol) as Contacts, Calendar and Tasks\n"
    "do. A new device gets a demo store.",
    RunStore,
    {{"list", "list [contacts|appointments|tasks] [--json]",
      "Lists the items with their identifiers (OIDs), by folder.", "--json",
      "contacts|appointments|tasks?"},
     {"show", "show OID [--json]",
      "Shows every field of one item that is set, one line each: a CR LF in a value\n"
      "as \\n, a lone CR or LF and other control characters as \\xHH.",
      "--json", "OID"},
     {"fields", "fields", "Lists the field names that 'store add' takes, and for which kinds.", "",
      ""},
     {"add",
      "add contact|appointment|task FIELD=VALUE... [--attendee 'NAME <ADDRESS>']... [--json]",
      "Adds an item with the fields given (at least one) and prints its OID.\n"
      "FIELD is a name of 'store fields'; dates are YYYY-MM-DD[THH:MM[:SS]] and\n"
      "must exist, an End not before its Start; numbers are decimal and what\n"
      "their field can mean (BusyStatus 0-3, Interval and Count 1 or more, ...);\n"
      "flags yes or no, \\n in a text is a line break, and\n"
      "Picture=FILE takes the picture from a host file. --attendee (appointments\n"
      "only) adds a meeting attendee with a name and an e-mail address.\n"
      "Appointments and tasks also take\n"
      "Recurrence=daily|weekly|monthly|monthnth|yearly|yearnth, Days=MO,WE,\n"
      "Until=DATE, Count=N (no Until or Count: no end) and Reminder=MINUTES\n"
      "(appointments, before the start) or Reminder=DATE (tasks), e.g.\n"
      "store add appointment Subject=Review Start=2027-01-04T10:00 End=2027-01-04T11:00\n"
      "  Recurrence=weekly Interval=2 Days=MO,WE Until=2027-06-30 Reminder=15",
      "--json --attendee=", "contact|appointment|task FIELD=VALUE*", CheckStoreAdd},
     {"generate", "generate --contacts N",
      "Adds N contacts (1 to 1000000) for bulk runs: rotating first and last\n"
      "names, a mobile number, an e-mail address, a home street in York and a\n"
      "two-line note each. Shows progress on a terminal.",
      "--contacts=COUNT", "", CheckGenerate}}};

}  // namespace sim
