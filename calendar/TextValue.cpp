// The iCalendar text escape of the LOCATION and CATEGORIES lines.
#include "calendar/CalendarItems.h"

namespace calendar {

namespace {

bool HoldsBreak(const WCHAR* text, int length) {
    for (int i = 0; i < length; ++i)
        if (text[i] == u'\r' || text[i] == u'\n')
            return true;
    return false;
}

} // namespace

Outcome EscapeTextValue(CString& value, bool list) {
    const WCHAR* in = value.GetBuffer();
    const int length = value.Length();
    if (!HoldsBreak(in, length))
        return Outcome::Done; // written as stored
    // Each character takes at most two.
    if (2 * static_cast<int64_t>(length) > CString::kMaxLength)
        return Outcome::OutOfMemory;
    CString out;
    WCHAR* o = out.GetWriteBuffer(2 * length);
    if (!o)
        return Outcome::OutOfMemory;
    WCHAR* const start = o;
    for (int i = 0; i < length; ++i) {
        const WCHAR c = in[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < length && in[i + 1] == u'\n')
                ++i; // CR LF is one break
            *o++ = u'\\';
            *o++ = u'n';
        } else if (c == u'\\' || c == u';' || (c == u',' && !list)) {
            *o++ = u'\\';
            *o++ = c;
        } else {
            *o++ = c;
        }
    }
    out.ReleaseWriteBuffer(static_cast<int>(o - start));
    value = out;
    return Outcome::Done;
}

} // namespace calendar
