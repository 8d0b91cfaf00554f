// The info records of appointments and tasks that ULC_Poom::Get fills and
// the calendar exports work from.
#include <initializer_list>

#include "calendar/CalendarItems.h"
#include "calendar/DateTime.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/pimstore.h"

namespace calendar {
namespace {

// A text field: the store's text, or empty when it cannot be read, also
// when the store ran out of memory for it (a record reused by Get must not
// keep the previous item's text).
template <class Item>
Outcome TextField(Item* item, HRESULT (CE_STDMETHODCALLTYPE Item::*getter)(BSTR*), CString& field) {
    Outcome r = ReadText(item, getter, field);
    if (r != Outcome::Done)
        field.Clear();
    return r;
}

template <class Item>
Outcome DateField(Item* item, HRESULT (CE_STDMETHODCALLTYPE Item::*getter)(DATE*),
                  SYSTEMTIME& field) {
    DATE value = 0;
    HRESULT hr = (item->*getter)(&value);
    ConvertStoreDate(SUCCEEDED(hr), value, &field);
    return hr == E_OUTOFMEMORY ? Outcome::OutOfMemory : Outcome::Done;
}

// Store busy status to the record's code: free 1, tentative 3, busy 0, out
// of office 2.
bool BusyCodeOf(LONG status, int32_t* code) {
    switch (status) {
    case olFree:
        *code = 1;
        return true;
    case olTentative:
        *code = 3;
        return true;
    case olBusy:
        *code = 0;
        return true;
    case olOutOfOffice:
        *code = 2;
        return true;
    default:
        return false;
    }
}

// Reduces several outcomes to OutOfMemory or Done; a Failed among them is dropped, so one
// unreadable field does not fail the fill. The braced list is evaluated before the call, so later
// fields are still read after an earlier one ran out of memory.
Outcome Worst(std::initializer_list<Outcome> outcomes) {
    for (Outcome o : outcomes)
        if (o == Outcome::OutOfMemory)
            return o;
    return Outcome::Done;
}

} // namespace

Outcome FillAppointment(IAppointment* appointment, MMS_APPOINTMENT* record) {
    if (!appointment || !record)
        return Outcome::Failed;
    LONG oid = 0;
    HRESULT hr = appointment->get_Oid(&oid);
    if (FAILED(hr))
        return OfResult(hr);
    record->identifier = oid;
    Outcome texts =
        Worst({TextField(appointment, &IAppointment::get_Subject, record->subject),
               TextField(appointment, &IAppointment::get_Location, record->location),
               TextField(appointment, &IAppointment::get_Categories, record->categories),
               TextField(appointment, &IAppointment::get_Body, record->notes)});
    Outcome dates = Worst({DateField(appointment, &IAppointment::get_Start, record->start),
                           DateField(appointment, &IAppointment::get_End, record->end)});
    LONG status = 0;
    if (SUCCEEDED(appointment->get_BusyStatus(&status)))
        BusyCodeOf(status, &record->busyCode);
    return Worst({texts, dates});
}

Outcome FillTask(ITask* task, MMS_TASK* record) {
    if (!task || !record)
        return Outcome::Failed;
    LONG oid = 0;
    HRESULT hr = task->get_Oid(&oid);
    if (FAILED(hr))
        return OfResult(hr);
    record->identifier = oid;
    Outcome texts = Worst({TextField(task, &ITask::get_Subject, record->subject),
                           TextField(task, &ITask::get_Categories, record->categories),
                           TextField(task, &ITask::get_Body, record->notes)});
    Outcome dates = Worst({DateField(task, &ITask::get_StartDate, record->startDate),
                           DateField(task, &ITask::get_DueDate, record->dueDate),
                           DateField(task, &ITask::get_DateCompleted, record->completionDate)});
    LONG importance = 0;
    // The type is a plain number, so the range is checked first; a value outside low to high keeps
    // what the record held.
    if (SUCCEEDED(task->get_Importance(&importance)) && importance >= olImportanceLow &&
        importance <= olImportanceHigh)
        record->importance = importance;
    VARIANT_BOOL complete = VARIANT_FALSE;
    if (SUCCEEDED(task->get_Complete(&complete)))
        record->complete = complete ? 1 : 0;
    return Worst({texts, dates});
}

} // namespace calendar

// The outcome ends here, as there is no return value. Code that must tell a complete record from
// one cut short by lack of memory calls calendar::FillAppointment itself, as the export does.
void ULC_Poom::FillAppointmentInfo(IAppointment* appointment, MMS_APPOINTMENT* record) {
    calendar::FillAppointment(appointment, record);
}

void ULC_Poom::FillTaskInfo(ITask* task, MMS_TASK* record) {
    calendar::FillTask(task, record);
}
