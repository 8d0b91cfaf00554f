// The display strings of appointments (11) and tasks (9), by a fixed
// numbering the messaging client relies on.
#include "calendar/CalendarItems.h"
#include "calendar/DateTime.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/pimstore.h"

namespace {

using calendar::Outcome;

// A text field into its element; a failed read, or a copy that ran out of
// memory, leaves the element as it was.
template <class Item>
void TextElement(Item* item, HRESULT (CE_STDMETHODCALLTYPE Item::*getter)(BSTR*),
                 CString& element) {
    CString value;
    if (calendar::ReadText(item, getter, value) == Outcome::Done)
        element = value;
}

template <class Item>
void DateElement(Item* item, HRESULT (CE_STDMETHODCALLTYPE Item::*getter)(DATE*),
                 CString& element) {
    DATE date = 0;
    SYSTEMTIME t;
    const bool read = SUCCEEDED((item->*getter)(&date));
    if (!ConvertStoreDate(read, date, &t))
        return;
    CString value;
    value.Format(u"%4d%02d%02d%02d%02d%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                 t.wSecond);
    if (!value.IsEmpty())
        element = value;
}

// Takes the result of the caller's read along with the value, so the getters' callers need no
// check of their own: a failed result leaves the element alone.
void NumberElement(HRESULT hr, long value, const WCHAR* format, CString& element) {
    if (FAILED(hr))
        return;
    CString text;
    text.Format(format, static_cast<int32_t>(value));
    if (!text.IsEmpty())
        element = text;
}

// -1 for an item that does not recur, else its pattern's type; an
// unreadable flag, pattern or type leaves the element.
template <class Item> void RecurrenceElement(Item* item, CString& element) {
    VARIANT_BOOL recurring = VARIANT_FALSE;
    if (FAILED(item->get_IsRecurring(&recurring)))
        return;
    if (!recurring) {
        NumberElement(S_OK, -1, u"%ld", element);
        return;
    }
    IRecurrencePattern* pattern = nullptr;
    if (FAILED(item->GetRecurrencePattern(&pattern)) || !pattern)
        return;
    LONG type = 0;
    const HRESULT hr = pattern->get_RecurrenceType(&type);
    NumberElement(hr, type, u"%ld", element);
    pattern->Release();
}

template <class Item>
void FlagElement(Item* item, HRESULT (CE_STDMETHODCALLTYPE Item::*getter)(VARIANT_BOOL*),
                 CString& element) {
    VARIANT_BOOL flag = VARIANT_FALSE;
    HRESULT hr = (item->*getter)(&flag);
    NumberElement(hr, flag ? -1 : 0, u"%d", element);
}

template <class Item>
void LongElement(Item* item, HRESULT (CE_STDMETHODCALLTYPE Item::*getter)(LONG*),
                 CString& element) {
    LONG value = 0;
    HRESULT hr = (item->*getter)(&value);
    NumberElement(hr, value, u"%ld", element);
}

// "name(address);" per recipient, appended to the element.
void AttendeeElement(IAppointment* appointment, CString& element) {
    LONG meeting = 0;
    if (FAILED(appointment->get_MeetingStatus(&meeting)) || meeting != olMeeting)
        return;
    IRecipients* list = nullptr;
    int count = 0;
    if (FAILED(appointment->get_Recipients(&list)) || !list)
        return; // counts as empty
    if (FAILED(list->get_Count(&count)))
        count = 0;
    for (int i = 1; i <= count; ++i) {
        IRecipient* recipient = nullptr;
        if (FAILED(list->Item(i, &recipient)) || !recipient)
            continue;
        CString address, name;
        calendar::ReadText(recipient, &IRecipient::get_Address, address);
        calendar::ReadText(recipient, &IRecipient::get_Name, name);
        recipient->Release();
        element.AppendFormat(u"%s(%s);", name.GetBuffer(), address.GetBuffer());
    }
    list->Release();
}

// The item with the identifier through its kind's interface, with a
// reference; null when there is none or it is of another kind.
template <class Item> Item* KindOf(IDispatch* item, REFIID iid) {
    Item* typed = nullptr;
    if (item) {
        if (FAILED(item->QueryInterface(iid, reinterpret_cast<void**>(&typed))))
            typed = nullptr;
        item->Release();
    }
    return typed;
}

} // namespace

// The array needs 11 elements, 0 to 10. A return of 1 means the appointment was found, not that
// each element was filled; unreadable fields keep their earlier text.
int ULC_Poom::GetAppointmentItemString(long oid, CString* texts) {
    if (!texts)
        return 0;
    IAppointment* a = KindOf<IAppointment>(GetIFromOid(oid), IID_IAppointment);
    if (!a)
        return 0;
    TextElement(a, &IAppointment::get_Subject, texts[0]);
    TextElement(a, &IAppointment::get_Categories, texts[6]);
    TextElement(a, &IAppointment::get_Location, texts[1]);
    TextElement(a, &IAppointment::get_Body, texts[10]);
    DateElement(a, &IAppointment::get_Start, texts[2]);
    DateElement(a, &IAppointment::get_End, texts[3]);
    // This is the store's own busy status, not the code that FillAppointment puts in the record.
    LongElement(a, &IAppointment::get_BusyStatus, texts[8]);
    AttendeeElement(a, texts[7]);
    RecurrenceElement(a, texts[5]);
    FlagElement(a, &IAppointment::get_AllDayEvent, texts[4]);
    LongElement(a, &IAppointment::get_Sensitivity, texts[9]);
    a->Release();
    return 1;
}

// The array needs 9 elements, and the numbering is not that of appointments: element 7 is the
// sensitivity here but the attendees there, and element 8 is the body here but the busy status
// there.
int ULC_Poom::GetTaskItemString(long oid, CString* texts) {
    if (!texts)
        return 0;
    ITask* t = KindOf<ITask>(GetIFromOid(oid), IID_ITask);
    if (!t)
        return 0;
    TextElement(t, &ITask::get_Subject, texts[0]);
    TextElement(t, &ITask::get_Categories, texts[6]);
    TextElement(t, &ITask::get_Body, texts[8]);
    DateElement(t, &ITask::get_StartDate, texts[3]);
    DateElement(t, &ITask::get_DueDate, texts[4]);
    RecurrenceElement(t, texts[5]);
    FlagElement(t, &ITask::get_Complete, texts[2]);
    // Written as the store gives it, without the range check FillTask applies.
    LongElement(t, &ITask::get_Importance, texts[1]);
    LongElement(t, &ITask::get_Sensitivity, texts[7]);
    t->Release();
    return 1;
}

int ULC_Poom::GetSingleAppointmentItemString(long, CString* text, int) {
    return text ? 1 : 0;
}

int ULC_Poom::GetSingleTaskItemString(long oid, CString* text, int field) {
    return GetSingleAppointmentItemString(oid, text, field);
}
