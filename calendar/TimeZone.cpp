// The VTIMEZONE block of the device's zone, its offsets, and the generated
// identifiers (TZID and UID).
#include "calendar/CalendarItems.h"
#include "itemstore/ULC_Poom.h"
#include "platform/ce/com.h"
#include "platform/ce/time.h"

namespace {

constexpr int kZoneNameLength = 32; // the zone's name fields, in characters

// Minutes east of UTC as "+HHMM" or "-HHMM". The sign is the whole offset's,
// so that half an hour west is -0030, not +0030.
void FormatOffset(long minutesEast, CString& out) {
    const long magnitude = minutesEast < 0 ? -minutesEast : minutesEast;
    out.Format(minutesEast < 0 ? u"-%02d%02d" : u"+%02d%02d", static_cast<int32_t>(magnitude / 60),
               static_cast<int32_t>(magnitude % 60));
}

// Whether the device told its zone. The query answers 0 for a zone without
// daylight saving (UTC, India, Japan) as well: that answer counts as no zone
// information only with an empty record, as a device that never had a zone
// set gives; a failed query never carries one.
bool HasZoneInformation(DWORD query, const TIME_ZONE_INFORMATION& zone) {
    if (query == TIME_ZONE_ID_INVALID)
        return false;
    if (query != TIME_ZONE_ID_UNKNOWN)
        return true;
    return zone.StandardName[0] != 0 || zone.Bias != 0 || zone.StandardBias != 0;
}

} // namespace

namespace calendar {

Outcome MakeUid(CString& out) {
    out.Clear();
    GUID g;
    if (FAILED(CoCreateGuid(&g)))
        return Outcome::Failed;
    out.Format(u"%08lX-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
               g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
               g.Data4[7]);
    return out.IsEmpty() ? Outcome::OutOfMemory : Outcome::Done;
}

} // namespace calendar

CString& ULC_Poom::FormatUID(CString& out) {
    calendar::MakeUid(out);
    return out;
}

void ULC_Poom::FormatUTCOffset(TIME_ZONE_INFORMATION zone, CString& offsetFrom, CString& offsetTo) {
    const long standard = -(static_cast<long>(zone.Bias) + zone.StandardBias);
    // The standard observance begins where daylight time ends, so the offset
    // before it is the daylight one; a zone without daylight saving has only
    // the one offset.
    const long before = zone.DaylightDate.wMonth != 0
                            ? -(static_cast<long>(zone.Bias) + zone.DaylightBias)
                            : standard;
    FormatOffset(before, offsetFrom);
    FormatOffset(standard, offsetTo);
}

int ULC_Poom::WriteTimeZone(void* stream, CString& zoneId) {
    TIME_ZONE_INFORMATION zone = {};
    const DWORD query = GetTimeZoneInformation(&zone);
    if (!HasZoneInformation(query, zone))
        return 0;
    CString from, to, id;
    FormatUTCOffset(zone, from, to);
    if (from.IsEmpty() || to.IsEmpty())
        return 0; // out of memory
    // The name field need not end in a zero when the name fills it.
    int nameLength = 0;
    while (nameLength < kZoneNameLength && zone.StandardName[nameLength])
        ++nameLength;
    CString name;
    name.AssignText(nameLength, zone.StandardName);
    if (name.Length() != nameLength)
        return 0;

    if (WriteStringBlock(stream, u"BEGIN", nullptr, u"VTIMEZONE", 0, 0) != 1)
        return 0;
    // The identifier is made for the TZID line and handed back with it. A
    // failed CoCreateGuid leaves it empty and the block goes on; a text that
    // cannot be made for want of memory does not.
    if (calendar::MakeUid(id) == calendar::Outcome::OutOfMemory)
        return 0;
    zoneId = id;
    if (zoneId.Length() != id.Length())
        return 0;

    const WCHAR* const lines[][2] = {
        {u"TZID", id},     {u"BEGIN", u"STANDARD"}, {u"TZOFFSETFROM", from}, {u"TZOFFSETTO", to},
        {u"TZNAME", name}, {u"END", u"STANDARD"},   {u"END", u"VTIMEZONE"},
    };
    for (const auto& line : lines)
        if (WriteStringBlock(stream, line[0], nullptr, line[1], 0, 0) != 1)
            return 0;
    return 1;
}
