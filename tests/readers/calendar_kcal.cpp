// Reads vCalendar files with KDE's KCalendarCore and prints, as one JSON
// array, what it took of each file's first event or to-do, in the form
// calendar_readback.py compares:
//     calendar_kcal FILE...
// A file the reader refuses gives {"file": "refused"}.
#include <KCalendarCore/Alarm>
#include <KCalendarCore/Event>
#include <KCalendarCore/ICalFormat>
#include <KCalendarCore/MemoryCalendar>
#include <KCalendarCore/Todo>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cstdio>

using namespace KCalendarCore;

namespace {

// A floating time as YYYYMMDDTHHMMSS, any other as its UTC moment.
QString Time(const QDateTime& t) {
    // Qt::LocalTime marks a time that came with neither a zone nor a Z, so its digits are printed
    // as read. A zoned time is converted first: 10:00 in a zone two hours ahead of UTC gives
    // 080000Z.
    if (t.timeSpec() == Qt::LocalTime)
        return t.toString(QStringLiteral("yyyyMMddTHHmmss"));
    return t.toUTC().toString(QStringLiteral("yyyyMMddTHHmmssZ"));
}

// Null stands for each status without a fixed word here. Dump then tells two cases apart: StatusX
// has its own text, which is written, and with the rest STATUS is left out.
const char* StatusText(const Incidence::Ptr& item) {
    switch (item->status()) {
    case Incidence::StatusTentative:
        return "TENTATIVE";
    case Incidence::StatusConfirmed:
        return "CONFIRMED";
    case Incidence::StatusCompleted:
        return "COMPLETED";
    case Incidence::StatusNeedsAction:
        return "NEEDS-ACTION";
    case Incidence::StatusCanceled:
        return "CANCELLED";
    case Incidence::StatusInProcess:
        return "IN-PROCESS";
    default:
        return nullptr;
    }
}

// A key is missing when the reader found nothing for it, except CATEGORIES, PRIORITY and CLASS,
// which are written even at their defaults. The item must not be null; main checks that the list
// has a first one.
QJsonObject Dump(const Incidence::Ptr& item) {
    QJsonObject got;
    // Empty texts are texts the reader did not find.
    auto text = [&got](const char* name, const QString& value) {
        if (!value.isEmpty())
            got.insert(name, value);
    };
    text("UID", item->uid());
    text("SUMMARY", item->summary());
    text("LOCATION", item->location());
    text("DESCRIPTION", item->description());
    // KCalendarCore keeps no DTSTAMP: its model has none (lastModified is
    // the time of reading).
    got.insert("CATEGORIES", QJsonArray::fromStringList(item->categories()));
    got.insert("PRIORITY", item->priority());
    if (const char* status = StatusText(item))
        got.insert("STATUS", status);
    else if (item->status() == Incidence::StatusX)
        got.insert("STATUS", item->customStatus());
    // Indexed by Incidence::Secrecy, so the words must stay in the order of that enum: public,
    // private, confidential.
    const char* secrecy[] = {"PUBLIC", "PRIVATE", "CONFIDENTIAL"};
    got.insert("CLASS", secrecy[item->secrecy()]);
    if (item->dtStart().isValid())
        got.insert("DTSTART", Time(item->dtStart()));
    // The cast gives null for a to-do. Without hasEndDate, dtEnd() would answer with a computed
    // end the file never stated.
    if (auto event = item.dynamicCast<Event>(); event && event->hasEndDate())
        got.insert("DTEND", Time(event->dtEnd()));
    if (auto todo = item.dynamicCast<Todo>()) {
        // For a recurring to-do, dtDue() by default gives the current occurrence's due time; true
        // asks for the first one's, as the file has it.
        if (todo->hasDueDate())
            got.insert("DUE", Time(todo->dtDue(true)));
        if (todo->hasCompletedDate())
            got.insert("COMPLETED", Time(todo->completed()));
    }
    // An item can recur through single dates alone, with no rule, so the list is checked before
    // first() is taken.
    if (item->recurs() && !item->recurrence()->rRules().isEmpty()) {
        ICalFormat format;
        got.insert("RRULE", format.toString(item->recurrence()->rRules().first()));
    }
    QJsonArray attendees;
    for (const Attendee& a : item->attendees())
        attendees.append(QJsonArray{a.name(), QStringLiteral("MAILTO:") + a.email()});
    if (!attendees.isEmpty())
        got.insert("ATTENDEE", attendees);
    // Just the first alarm is compared. A fixed time is printed as a time, an offset from the
    // start in whole minutes: -900 seconds becomes -PT15M. An alarm set from the end gives no
    // TRIGGER.
    if (!item->alarms().isEmpty()) {
        const Alarm::Ptr alarm = item->alarms().first();
        if (alarm->hasTime())
            got.insert("TRIGGER", Time(alarm->time()));
        else if (alarm->hasStartOffset())
            got.insert("TRIGGER", QStringLiteral("%1PT%2M")
                                      .arg(alarm->startOffset().asSeconds() < 0 ? "-" : "")
                                      .arg(std::abs(alarm->startOffset().asSeconds()) / 60));
    }
    return got;
}

} // namespace

// The array is printed after the last file, so an unreadable file ends the run with status 2 and
// nothing on standard output.
int main(int argc, char** argv) {
    QJsonArray results;
    for (int i = 1; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        // A fresh calendar for each file keeps the items of one from being taken for those of the
        // next.
        MemoryCalendar::Ptr calendar(new MemoryCalendar(QTimeZone::utc()));
        ICalFormat format;
        Incidence::List items;
        // A failed parse and a file that parses but holds no item both leave the list empty, and
        // both are reported as refused.
        if (format.fromRawString(calendar, file.readAll()))
            items = calendar->incidences();
        if (items.isEmpty())
            results.append(QJsonObject{{"file", "refused"}});
        else
            results.append(Dump(items.first()));
    }
    std::printf("%s\n", QJsonDocument(results).toJson(QJsonDocument::Compact).constData());
    return 0;
}
