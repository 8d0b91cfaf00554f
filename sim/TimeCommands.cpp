// time: local time to UTC under a zone, as the exports convert it.
#include <cstdio>
#include <iostream>

#include "calendar/DateTime.h"
#include "platform/ce/com.h"
#include "platform/ce/device.h"
#include "platform/ce/time.h"
#include "sim/CommandTable.h"
#include "sim/Commands.h"

namespace sim {

// Turns time words from the command line into device state, and prints a local time beside its UTC
// form. CheckDeviceClock must pass a DeviceClock before ApplyDeviceClock hands its zone, frozen
// clock and GUID start to the ce layer, because applying copies the zone's name with a bound and
// reports nothing. RunTime reads its own words instead and sets the zone before it takes or
// converts a time. main applies the global clock before it runs a command, so a zone given to time
// itself is set last.
bool ParseLocalTime(const std::string& text, SYSTEMTIME* time, std::string* error) {
    SYSTEMTIME t;
    // Parsing goes into a local value, so a refused text leaves the caller's time as it was.
    if (!ParseDateTime(text, true, &t, error))
        return false;
    *time = t;
    return true;
}

bool CheckDeviceClock(const DeviceClock& clock, std::string* error) {
    // ApplyDeviceClock uses the name only together with a given zone, so a name alone would be
    // dropped without a word.
    if (!clock.zoneName.empty() && !clock.haveZone) {
        *error = "--zone-name names the zone given with --zone; give --zone as well";
        return false;
    }
    // The size counts UTF-16 units. A name of exactly the limit passes; a longer one would be cut
    // by the bounded copy in ApplyDeviceClock.
    if (clock.zoneName.size() > kZoneNameLimit) {
        *error = "--zone-name: the zone's name holds at most " + std::to_string(kZoneNameLimit) +
                 " characters; '" + ce::ToUtf8(clock.zoneName) + "' has " +
                 std::to_string(clock.zoneName.size());
        return false;
    }
    return true;
}

void ApplyDeviceClock(const DeviceClock& clock) {
    // A zone given answers its query with its information; without zone
    // information the query answers 0 with nothing in it.
    if (clock.noZoneInfo)
        ce::SetTimeZone(TIME_ZONE_INFORMATION{}, TIME_ZONE_ID_UNKNOWN);
    else if (clock.haveZone) {
        TIME_ZONE_INFORMATION zone = clock.zone;
        // An empty name copies nothing and keeps the name the parsed zone has. copy writes no
        // terminator, so what follows the name is whatever StandardName already held there.
        clock.zoneName.copy(zone.StandardName, kZoneNameLimit);
        ce::SetTimeZone(zone, TIME_ZONE_ID_STANDARD);
    }
    if (clock.haveClock)
        ce::SetLocalClock(&clock.local);
    if (clock.fixedGuids) {
        // This is 00000001-0000-4000-8000-000000000000 in text form, the start that the help of
        // --fixed-guids names.
        const GUID first = {0x00000001, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0}};
        ce::SetGuidSequence(&first);
    }
}

namespace {

std::string Text(const CString& s) {
    return ce::ToUtf8(std::u16string(s.GetBuffer(), s.Length()));
}

} // namespace

int RunTime(Args& args) {
    // Stays all zero unless --zone fills it, so --no-zone-info alone passes on an empty zone.
    TIME_ZONE_INFORMATION zone{};
    bool haveZone = false, noZoneInfo = false;
    std::string local;
    while (!args.Done()) {
        std::string word = args.Take();
        if (word == "--zone") {
            if (args.Done())
                return Usage("time: --zone needs a zone");
            std::string error;
            if (!ParseZone(args.Take(), &zone, &error))
                return Usage("time: " + error);
            haveZone = true;
        } else if (word == "--no-zone-info") {
            noZoneInfo = true;
        } else if (local.empty() && word.rfind("--", 0) != 0) {
            local = word;
        } else {
            return Usage("time: unexpected '" + word + "'");
        }
    }
    // A zone given answers its query with its information; without zone
    // information the platform's own conversion is used.
    if (haveZone || noZoneInfo)
        ce::SetTimeZone(zone, noZoneInfo ? TIME_ZONE_ID_UNKNOWN : TIME_ZONE_ID_STANDARD);
    SYSTEMTIME t;
    std::string error;
    if (local.empty())
        GetLocalTime(&t);
    else if (!ParseDateTime(local, true, &t, &error))
        return Usage("time: " + error);

    CString localText, utcText, utcDate;
    // The third argument asks for the time of day and the fourth for UTC. The UTC date is printed
    // apart because it can differ from the local one: with a bias of 60, 23:30 local is 00:30 UTC
    // on the next day.
    FormatDateTimeText(t, localText, 1, 0);
    FormatDateTimeText(t, utcText, 1, 1);
    FormatDateTimeText(t, utcDate, 0, 1);
    std::cout << "local " << Text(localText) << "\nUTC   " << Text(utcText) << "  (date "
              << Text(utcDate) << ")\n";
    return kOk;
}

// The commands of this file: help, verbs and the words each takes.
const Command kTimeCommand = {
    "time",
    "time [--zone ZONE] [--no-zone-info] [YYYY-MM-DDTHH:MM[:SS]]",
    "Converts a local time (default: now) to UTC as the exports do. ZONE is\n"
    "BIAS (minutes, UTC = local + BIAS) or\n"
    "BIAS,STANDARD-BIAS,DAYLIGHT-BIAS,STANDARD-WHEN,DAYLIGHT-WHEN where WHEN is\n"
    "a local time or a yearly rule M.W.D@HH:MM (month, week 1-5 with 5 the\n"
    "last, weekday 0 = Sunday), e.g. 0,0,-60,10.5.0@03:00,3.5.0@02:00.\n"
    "--no-zone-info makes the zone query answer 0, so that the platform's own\n"
    "conversion is used. A time that does not exist (2007-02-30T12:00, 25:99)\n"
    "is refused.",
    RunTime,
    {},
    "--zone=ZONE --no-zone-info",
    "TIME?"};

} // namespace sim
