// time: local time to UTC under a zone, as the exports convert it.
#include <cstdio>
#include <iostream>
#include <sstream>

#include "calendar/DateTime.h"
#include "platform/ce/com.h"
#include "platform/ce/device.h"
#include "platform/ce/time.h"
#include "sim/Commands.h"

namespace sim {
namespace {

// Succeeds only when the whole text is one decimal number from -100000 to 100000, and leaves
// *value untouched otherwise. "-60" gives -60. "60x" is refused because strtol stops at the x, and
// an empty text is refused before strtol sees it.
bool ParseInt(const std::string& text, long* value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // strtol clamps a number too large for a long to the type's limit, which lies outside this
    // range, so overflow is refused here without a look at errno.
    if (*end != 0 || v < -100000 || v > 100000)
        return false;
    *value = v;
    return true;
}

// A transition: an absolute local time, or a yearly rule "M.W.D@HH:MM"
// (month, week 1..5 with 5 the last, weekday 0 = Sunday).
bool ParseTransition(const std::string& text, SYSTEMTIME* t, std::string* error) {
    int mo, w, d, h, mi;
    char tail;
    // Five conversions mean a complete rule. The trailing %c is there to fail: one more character
    // after the minutes makes the count 6, and the text is no rule. "3.5.0@02:00" gives month 3,
    // week 5, weekday 0, hour 2, minute 0.
    if (std::sscanf(text.c_str(), "%2d.%1d.%1d@%2d:%2d%c", &mo, &w, &d, &h, &mi, &tail) == 5) {
        // The scan checks only the shape, so the ranges are checked here. What passes is stored
        // with year 0, which tells a TIME_ZONE_INFORMATION date from an absolute one, and with the
        // week number in the day field.
        if (mo < 1 || mo > 12 || w < 1 || w > 5 || d < 0 || d > 6 || h < 0 || h > 23 ||
            mi < 0 || mi > 59) {
            *error = "the yearly rule '" + text + "' names no real month, week, day or time";
            return false;
        }
        *t = SYSTEMTIME{0, WORD(mo), WORD(d), WORD(w), WORD(h), WORD(mi), 0, 0};
        return true;
    }
    // A text with '@' was meant as a yearly rule, so it gets the message about that form instead
    // of a complaint about a bad date from ParseDateTime.
    if (text.find('@') != std::string::npos) {
        *error = "a yearly rule is M.W.D@HH:MM";
        return false;
    }
    return ParseDateTime(text, true, t, error);
}

}  // namespace

// "BIAS" or "BIAS,STANDARD-BIAS,DAYLIGHT-BIAS,STANDARD-WHEN,DAYLIGHT-WHEN".
bool ParseZone(const std::string& text, TIME_ZONE_INFORMATION* zone, std::string* error) {
    // An empty text gives no parts at all and so ends at the message about the two forms below.
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        parts.push_back(part);
    *zone = TIME_ZONE_INFORMATION{};
    long bias, standardBias, daylightBias;
    // With the bias alone, the other two biases and both transitions keep the zeros set above.
    if (parts.size() == 1 && ParseInt(parts[0], &bias)) {
        zone->Bias = bias;
        return true;
    }
    // Reached also by a single part that is no number, so both mistakes get the same message.
    if (parts.size() != 5 || !ParseInt(parts[0], &bias) || !ParseInt(parts[1], &standardBias) ||
        !ParseInt(parts[2], &daylightBias)) {
        *error = "a zone is BIAS or BIAS,STANDARD-BIAS,DAYLIGHT-BIAS,STANDARD-WHEN,DAYLIGHT-WHEN";
        return false;
    }
    // A transition is a local time or a yearly rule M.W.D@HH:MM.
    if (!ParseTransition(parts[3], &zone->StandardDate, error) ||
        !ParseTransition(parts[4], &zone->DaylightDate, error))
        return false;
    // In "0,0,-60,10.5.0@03:00,3.5.0@02:00" daylight time starts in March and ends in October, and
    // between them UTC = local + 0 - 60 minutes. When a part fails, *zone has already been cleared
    // and may hold one transition, so callers must not use it after a false result.
    zone->Bias = bias;
    zone->StandardBias = standardBias;
    zone->DaylightBias = daylightBias;
    return true;
}

// Parses into a temporary first, so *time keeps its old value when the text is refused.
bool ParseLocalTime(const std::string& text, SYSTEMTIME* time, std::string* error) {
    SYSTEMTIME t;
    if (!ParseDateTime(text, true, &t, error))
        return false;
    *time = t;
    return true;
}

// Hands the collected command-line settings to the platform layer. main calls it once the device
// is open and before the command runs. The flag for no zone information wins over a zone given
// beside it, and with neither the platform's zone is left as it is.
void ApplyDeviceClock(const DeviceClock& clock) {
    // A zone given answers its query with its information; without zone
    // information the query answers 0 with nothing in it.
    if (clock.noZoneInfo)
        ce::SetTimeZone(TIME_ZONE_INFORMATION{}, TIME_ZONE_ID_UNKNOWN);
    else if (clock.haveZone) {
        // The clock is const, so the name goes into a copy of its zone.
        TIME_ZONE_INFORMATION zone = clock.zone;
        // string::copy writes no terminator. Stopping at 31 characters leaves the last of the
        // field's 32 as the zero that ParseZone put there.
        clock.zoneName.copy(zone.StandardName, 31);
        ce::SetTimeZone(zone, TIME_ZONE_ID_STANDARD);
    }
    if (clock.haveClock)
        ce::SetLocalClock(&clock.local);
    if (clock.fixedGuids) {
        const GUID first = {0x00000001, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0}};
        ce::SetGuidSequence(&first);
    }
}

namespace {

std::string Text(const CString& s) { return ce::ToUtf8(std::u16string(s.GetBuffer(), s.Length())); }

}  // namespace

// Reads options and at most one time in whatever order they come, sets the zone if one was asked
// for, then prints the same moment three ways. Without a zone option here, the zone from the
// options before the command still applies.
int RunTime(Args& args) {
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
            // A second time finds local already filled and is refused below. So is an unknown word
            // starting with "--", which keeps a mistyped option from being read as a time.
            local = word;
        } else {
            return Usage("time: unexpected '" + word + "'");
        }
    }
    // A zone given answers its query with its information; without zone
    // information the platform's own conversion is used.
    if (haveZone || noZoneInfo)
        ce::SetTimeZone(zone, noZoneInfo ? TIME_ZONE_ID_UNKNOWN : TIME_ZONE_ID_STANDARD);
    // Filled by exactly one of the two branches below: the device's clock when no time was given,
    // or the parsed text.
    SYSTEMTIME t;
    std::string error;
    if (local.empty())
        GetLocalTime(&t);
    else if (!ParseDateTime(local, true, &t, &error))
        return Usage("time: " + error);

    // The date is printed separately because the conversion can change the day: with a bias of
    // -60, 00:30 local is 23:30 UTC on the day before.
    CString localText, utcText, utcDate;
    FormatDateTimeText(t, localText, 1, 0);
    FormatDateTimeText(t, utcText, 1, 1);
    FormatDateTimeText(t, utcDate, 0, 1);
    std::cout << "local " << Text(localText) << "\nUTC   " << Text(utcText) << "  (date "
              << Text(utcDate) << ")\n";
    return kOk;
}

}  // namespace sim
