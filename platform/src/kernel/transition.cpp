// The device's transition rule of a zone record: ours in every build, since
// the desktop platform has no call for it.
#include "platform/ce/time.h"
#include "platform/src/kernel/calendar.h"

extern "C" {

BOOL CeTransitionInstant(const SYSTEMTIME& rule, WORD year, FILETIME* instant) {
    int64_t ticks;
    if (!instant || !ce::detail::calendar::TransitionTicks(rule, year, &ticks)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *instant = ce::detail::calendar::Pack(static_cast<uint64_t>(ticks));
    return TRUE;
}

} // extern "C"
