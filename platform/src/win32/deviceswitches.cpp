// The switches of a simulated or tested device over the platform's own
// functions (see deviceswitches.h): each binds the import slots of our
// modules and answers from its state while it is on, from the platform
// otherwise.
#include "platform/src/win32/deviceswitches.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ce/com.h"
#include "platform/ce/device.h"
#include "platform/ce/menus.h"
#include "platform/ce/resources.h"
#include "platform/ce/shellhost.h"
#include "platform/ce/sync.h"
#include "platform/ce/time.h"
#include "platform/ce/ui.h"
#include "platform/ce/wstring.h"
#include "platform/src/internal.h"
#include "platform/src/win32/importslots.h"
#include "platform/testing/testing.h"

extern "C" {
// Both conversions take the zone as an argument, and BindClock binds neither of them, so the
// switched clock can call them directly without coming back into itself.
__declspec(dllimport) BOOL
    __stdcall TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone,
                                              const SYSTEMTIME* local, SYSTEMTIME* utc);
__declspec(dllimport) BOOL
    __stdcall SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone,
                                              const SYSTEMTIME* utc, SYSTEMTIME* local);
__declspec(dllimport) void* __stdcall GetProcAddress(HMODULE module, const char* name);
}

namespace {

// The platform's own function, looked up in its DLL: our import slots of it
// may be bound to the switches below.
template <class F> F Platform(const char16_t* dll, const char* name) {
    // Asking the DLL for its export avoids the import slots, so a switch that hands a call on does
    // not reach itself again. GetModuleHandleW loads nothing: the DLL must already be in the
    // process.
    return reinterpret_cast<F>(GetProcAddress(GetModuleHandleW(dll), name));
}

// One record shared by the switched functions, the setters and the test queries, read and written
// under its lock. A `have` flag, not the value beside it, says whether a switch is on. The lock is
// not recursive, so code holding it must not call anything that takes it again.
struct Switches {
    std::mutex lock;
    bool haveZone = false;
    TIME_ZONE_INFORMATION zone = {};
    DWORD zoneResult = TIME_ZONE_ID_UNKNOWN;
    bool haveClock = false;
    SYSTEMTIME local = {};
    bool fixedGuids = false;
    GUID next = {};
    // Each axis stands alone: zero or less leaves that axis to the platform.
    int dpiX = 0, dpiY = 0;
    // A separate flag is needed because a null window is itself an answer: no window is in the
    // foreground.
    bool haveForeground = false;
    HWND foreground = nullptr;
    bool skipSleeps = false;
    std::vector<DWORD> sleeps;
    std::vector<HDC> screenContexts; // taken with GetDC and not given back
    std::vector<ce::testing::MessageBoxRecord> boxes;
    ce::MessageBoxPresenter presenter;
    ce::DebugSink sink;
};

// The static pointer is initialized once even when threads race to it, and the record is never
// deleted, so a call made during process exit still finds a valid lock.
Switches& State() {
    static Switches* s = new Switches; // lives past static destructors
    return *s;
}

// The platform's own answers, for what a switch leaves alone.
DWORD PlatformZone(TIME_ZONE_INFORMATION* zone) {
    static auto call = Platform<DWORD(__stdcall*)(TIME_ZONE_INFORMATION*)>(
        u"kernel32.dll", "GetTimeZoneInformation");
    return call(zone);
}

void PlatformSystemTime(SYSTEMTIME* time) {
    static auto call = Platform<void(__stdcall*)(SYSTEMTIME*)>(u"kernel32.dll", "GetSystemTime");
    call(time);
}

// A null pointer does not ask the fault point. With a zone set it is refused here; with none set
// it goes to the platform like any other call.
DWORD __stdcall SwitchedZone(TIME_ZONE_INFORMATION* zone) {
    // The query asks its fault point as our stand-in's does.
    if (zone && ce::detail::ShouldFail(ce::detail::Fault::TimeZoneQuery)) {
        SetLastError(ERROR_GEN_FAILURE);
        return TIME_ZONE_ID_INVALID;
    }
    Switches& s = State();
    std::lock_guard guard(s.lock);
    if (!s.haveZone)
        return PlatformZone(zone);
    if (!zone) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    *zone = s.zone;
    return s.zoneResult;
}

// The zone the clock is read in: the device's when set, else the platform's.
TIME_ZONE_INFORMATION ZoneLocked(Switches& s) {
    // The copy may hold a zone from before a reset, which clears only the flag; the platform's
    // zone then overwrites it.
    TIME_ZONE_INFORMATION zone = s.zone;
    if (!s.haveZone)
        PlatformZone(&zone);
    return zone;
}

// The caller holds the lock. A set clock stands still: every read gives the same time until it is
// set again or switched off. Otherwise the platform's UTC is converted by the zone in force, so a
// zone set alone still moves local time.
void LocalTimeLocked(Switches& s, SYSTEMTIME* time) {
    if (s.haveClock) {
        *time = s.local;
        return;
    }
    SYSTEMTIME utc;
    PlatformSystemTime(&utc);
    const TIME_ZONE_INFORMATION zone = ZoneLocked(s);
    // On a failed conversion the caller gets the UTC time unshifted rather than an unfilled
    // structure.
    if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, time))
        *time = utc;
}

// The caller holds the lock. The set clock is kept as local time, so UTC is derived from it: with
// a bias of -60 minutes and no daylight rule, a clock at 12:00 gives 11:00 UTC.
void SystemTimeLocked(Switches& s, SYSTEMTIME* time) {
    if (!s.haveClock) {
        PlatformSystemTime(time);
        return;
    }
    const TIME_ZONE_INFORMATION zone = ZoneLocked(s);
    if (!TzSpecificLocalTimeToSystemTime(&zone, &s.local, time))
        *time = s.local;
}

void __stdcall SwitchedLocalTime(SYSTEMTIME* time) {
    if (!time)
        return;
    Switches& s = State();
    std::lock_guard guard(s.lock);
    LocalTimeLocked(s, time);
}

void __stdcall SwitchedSystemTime(SYSTEMTIME* time) {
    if (!time)
        return;
    Switches& s = State();
    std::lock_guard guard(s.lock);
    SystemTimeLocked(s, time);
}

// Joins the two halves into one signed count of 100-nanosecond units, so that times can be
// subtracted; one hour is 36,000,000,000. A time that cannot be converted counts as 0.
int64_t Ticks(const SYSTEMTIME& time) {
    FILETIME ft;
    if (!SystemTimeToFileTime(&time, &ft))
        return 0;
    return static_cast<int64_t>((uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime);
}

// The platform converts between local and UTC file times by the zone's
// offset at the clock's current moment: the device's clock and zone here.
BOOL ShiftFileTime(const FILETIME* from, FILETIME* to, bool toUtc) {
    using Convert = BOOL(__stdcall*)(const FILETIME*, FILETIME*);
    Switches& s = State();
    // The offset belongs to the clock's moment, not to the file time being converted. With local
    // 12:00 and UTC 11:00 it is minus one hour: local 15:00 becomes 14:00 UTC, and 14:00 UTC
    // becomes 15:00 again.
    int64_t offset; // UTC = local + offset
    {
        std::lock_guard guard(s.lock);
        // Either switch alone changes the offset, so the platform converts only when both are off;
        // it then judges null pointers too.
        if (!s.haveClock && !s.haveZone) {
            static auto localToUtc = Platform<Convert>(u"kernel32.dll", "LocalFileTimeToFileTime");
            static auto utcToLocal = Platform<Convert>(u"kernel32.dll", "FileTimeToLocalFileTime");
            return (toUtc ? localToUtc : utcToLocal)(from, to);
        }
        // Both readings are taken under one hold of the lock, so no setter can change the clock or
        // zone between them.
        SYSTEMTIME local, utc;
        LocalTimeLocked(s, &local);
        SystemTimeLocked(s, &utc);
        offset = Ticks(utc) - Ticks(local);
    }
    if (!from || !to) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The input is read in full before the result is written, so `from` and `to` may be the same
    // structure.
    const int64_t value =
        static_cast<int64_t>((uint64_t{from->dwHighDateTime} << 32) | from->dwLowDateTime);
    const int64_t shifted = toUtc ? value + offset : value - offset;
    // A negative value is either an input with its top bit set or a result before the start of
    // file time: local time 0 with an offset of minus one hour fails here. `to` is left untouched
    // on failure.
    if (value < 0 || shifted < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    to->dwLowDateTime = static_cast<DWORD>(shifted);
    to->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(shifted) >> 32);
    return TRUE;
}

BOOL __stdcall SwitchedLocalToUtc(const FILETIME* local, FILETIME* utc) {
    return ShiftFileTime(local, utc, true);
}

BOOL __stdcall SwitchedUtcToLocal(const FILETIME* utc, FILETIME* local) {
    return ShiftFileTime(utc, local, false);
}

HRESULT __stdcall SwitchedGuid(GUID* guid) {
    if (guid && ce::detail::ShouldFail(ce::detail::Fault::ComCreateGuid))
        return E_FAIL;
    Switches& s = State();
    std::lock_guard guard(s.lock);
    static auto platform = Platform<HRESULT(__stdcall*)(GUID*)>(u"ole32.dll", "CoCreateGuid");
    // The lock is held through the step below, so two threads cannot be given the same GUID of the
    // sequence.
    if (!s.fixedGuids)
        return platform(guid);
    if (!guid)
        return E_INVALIDARG;
    *guid = s.next;
    // Counts Data4 up as one big-endian number: a byte that wraps to 0 carries into the one before
    // it, and the first that does not ends the loop. An ending of 01 FF becomes 02 00. Data1 to
    // Data3 never change, so after eight FF bytes Data4 starts again at zero.
    for (int i = 7; i >= 0 && ++s.next.Data4[i] == 0; --i) {
    }
    return S_OK;
}

int __stdcall SwitchedDeviceCaps(HDC context, int index) {
    Switches& s = State();
    {
        // The block releases the lock before the platform is called.
        std::lock_guard guard(s.lock);
        if (index == LOGPIXELSX && s.dpiX > 0)
            return s.dpiX;
        if (index == LOGPIXELSY && s.dpiY > 0)
            return s.dpiY;
    }
    static auto platform = Platform<int(__stdcall*)(HDC, int)>(u"gdi32.dll", "GetDeviceCaps");
    return platform(context, index);
}

HDC __stdcall CountedGetDC(HWND window) {
    // The screen's context asks its fault point as our stand-in's does.
    if (!window && ce::detail::ShouldFail(ce::detail::Fault::ScreenDc))
        return nullptr;
    static auto platform = Platform<HDC(__stdcall*)(HWND)>(u"user32.dll", "GetDC");
    HDC context = platform(window);
    // Only contexts of the whole screen, taken with a null window, are recorded; a window's own
    // context passes through uncounted.
    if (context && !window) {
        std::lock_guard guard(State().lock);
        State().screenContexts.push_back(context);
    }
    return context;
}

int __stdcall CountedReleaseDC(HWND window, HDC context) {
    static auto platform = Platform<int(__stdcall*)(HWND, HDC)>(u"user32.dll", "ReleaseDC");
    const int released = platform(window, context);
    // The entry goes only once the platform has accepted the release, so a refused one still
    // counts as taken.
    if (released) {
        std::lock_guard guard(State().lock);
        auto& taken = State().screenContexts;
        for (auto it = taken.begin(); it != taken.end(); ++it)
            if (*it == context) {
                // Removes one entry for one release, since the same handle may have been recorded
                // more than once. The loop must stop here because erasing invalidates the
                // iterator.
                taken.erase(it);
                break;
            }
    }
    return released;
}

HWND __stdcall SwitchedForegroundWindow() {
    Switches& s = State();
    {
        std::lock_guard guard(s.lock);
        if (s.haveForeground)
            return s.foreground;
    }
    static auto platform = Platform<HWND(__stdcall*)()>(u"user32.dll", "GetForegroundWindow");
    return platform();
}

void __stdcall RecordedSleep(DWORD milliseconds) {
    Switches& s = State();
    {
        std::lock_guard guard(s.lock);
        // Recorded before the skip is considered, so the list also holds the pauses that were not
        // slept. The real sleep below runs without the lock, or it would hold up every other
        // switch.
        s.sleeps.push_back(milliseconds);
        if (s.skipSleeps)
            return;
    }
    static auto platform = Platform<void(__stdcall*)(DWORD)>(u"kernel32.dll", "Sleep");
    platform(milliseconds);
}

int __stdcall PresentedMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    Switches& s = State();
    // The presenter is copied and called after the lock is released: it may stay open for long,
    // and it may itself raise another box or call a setter, which would deadlock under the lock.
    ce::MessageBoxPresenter presenter;
    {
        std::lock_guard guard(s.lock);
        // Boxes are kept only while a test observes; null text or caption is stored as an empty
        // string.
        if (ce::detail::Observing())
            s.boxes.push_back({owner, text ? text : u"", caption ? caption : u"", type});
        // The low four bits of the type hold the button set and the rest icons and options, hence
        // the mask below: MB_YESNO with MB_ICONQUESTION is 0x24, which masks to 4 and answers
        // IDYES.
        presenter = s.presenter;
    }
    // Without a presenter nobody is there to answer: the first button.
    return presenter ? presenter(text ? text : u"", caption ? caption : u"", type)
                     : ((type & 0xF) == MB_YESNO ? IDYES : IDOK);
}

void __stdcall SunkDebugOutput(LPCWSTR text) {
    // Copied out for the same reason as the presenter: a sink that calls back into these functions
    // must not find the lock held.
    ce::DebugSink sink;
    {
        std::lock_guard guard(State().lock);
        sink = State().sink;
    }
    if (sink)
        sink(text ? text : u"");
}

// The five are bound together because each answer depends on both clock and zone. Binding only the
// zone query would leave local time and file times in the platform's zone.
void BindClock() {
    using ce::detail::BindInOurModules;
    BindInOurModules("GetTimeZoneInformation", reinterpret_cast<void*>(&SwitchedZone));
    BindInOurModules("GetLocalTime", reinterpret_cast<void*>(&SwitchedLocalTime));
    BindInOurModules("GetSystemTime", reinterpret_cast<void*>(&SwitchedSystemTime));
    BindInOurModules("LocalFileTimeToFileTime", reinterpret_cast<void*>(&SwitchedLocalToUtc));
    BindInOurModules("FileTimeToLocalFileTime", reinterpret_cast<void*>(&SwitchedUtcToLocal));
}

} // namespace

namespace ce {

namespace detail {

int BindInOurModules(const char* name, void* replacement) {
    // The program and our modules besides it: the library and the DLLs of
    // the device that call the platform for it, loaded now or later.
    return BindImportInModules(
        name, replacement,
        {u"ulcpim.dll", u"pimstore.dll", u"cemapi.dll", u"filedrm.dll", u"coredll.dll"});
}

// Functions bound earlier for the clock, GUIDs and screen resolution stay bound; with their flags
// cleared they hand calls on to the platform.
void ResetDeviceSwitches() {
    {
        Switches& s = State();
        std::lock_guard guard(s.lock);
        s.haveZone = false;
        s.haveClock = false;
        s.fixedGuids = false;
        s.dpiX = s.dpiY = 0;
        // On, with a null window: a test sees no foreground window instead of whatever the desktop
        // has in front.
        s.haveForeground = true;
        s.foreground = nullptr;
        s.skipSleeps = false;
        s.sleeps.clear();
        s.boxes.clear();
        s.presenter = nullptr;
        // Forgets the contexts without releasing them. Giving one back later still reaches the
        // platform and finds no entry to remove.
        s.screenContexts.clear();
    }
    BindInOurModules("MessageBoxW", reinterpret_cast<void*>(&PresentedMessageBox));
    BindInOurModules("GetForegroundWindow", reinterpret_cast<void*>(&SwitchedForegroundWindow));
    BindInOurModules("Sleep", reinterpret_cast<void*>(&RecordedSleep));
    BindInOurModules("GetDC", reinterpret_cast<void*>(&CountedGetDC));
    BindInOurModules("ReleaseDC", reinterpret_cast<void*>(&CountedReleaseDC));
}

} // namespace detail

// The state is stored before the slots are bound, so the first call through a new slot already
// sees it. `queryResult` is what the query returns beside the zone, and is not checked against it.
void SetTimeZone(const TIME_ZONE_INFORMATION& zone, DWORD queryResult) {
    {
        Switches& s = State();
        std::lock_guard guard(s.lock);
        s.haveZone = true;
        s.zone = zone;
        s.zoneResult = queryResult;
    }
    BindClock();
}

void SetLocalClock(const SYSTEMTIME* localTime) {
    FILETIME check;
    // A time that is no valid date, such as month 13, is ignored whole: the former clock stays and
    // nothing is bound. Null passes the check and switches the clock off.
    if (localTime && !SystemTimeToFileTime(localTime, &check))
        return;
    {
        Switches& s = State();
        std::lock_guard guard(s.lock);
        s.haveClock = localTime != nullptr;
        if (localTime)
            s.local = *localTime;
    }
    BindClock();
}

// The first GUID handed out is `first` itself, and the following ones count up from it. Null gives
// the platform's GUIDs again.
void SetGuidSequence(const GUID* first) {
    {
        Switches& s = State();
        std::lock_guard guard(s.lock);
        s.fixedGuids = first != nullptr;
        if (first)
            s.next = *first;
    }
    detail::BindInOurModules("CoCreateGuid", reinterpret_cast<void*>(&SwitchedGuid));
}

void SetScreenDpi(int x, int y) {
    {
        Switches& s = State();
        std::lock_guard guard(s.lock);
        s.dpiX = x;
        s.dpiY = y;
    }
    detail::BindInOurModules("GetDeviceCaps", reinterpret_cast<void*>(&SwitchedDeviceCaps));
}

// Null does not switch this off; it makes the answer no window.
void SetForegroundWindow(HWND window) {
    {
        Switches& s = State();
        std::lock_guard guard(s.lock);
        s.haveForeground = true;
        s.foreground = window;
    }
    detail::BindInOurModules("GetForegroundWindow",
                             reinterpret_cast<void*>(&SwitchedForegroundWindow));
}

// An empty presenter is allowed and brings back the unattended answer.
void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    {
        std::lock_guard guard(State().lock);
        State().presenter = std::move(presenter);
    }
    detail::BindInOurModules("MessageBoxW", reinterpret_cast<void*>(&PresentedMessageBox));
}

void SetDebugSink(DebugSink sink) {
    {
        std::lock_guard guard(State().lock);
        State().sink = std::move(sink);
    }
    detail::BindInOurModules("OutputDebugStringW", reinterpret_cast<void*>(&SunkDebugOutput));
}

namespace testing {

// Returns a copy made under the lock, so the caller can go through it while other threads add
// boxes.
std::vector<MessageBoxRecord> MessageBoxes() {
    std::lock_guard guard(State().lock);
    return State().boxes;
}

// Counts the screen contexts taken since the last reset and not yet released; a test that balances
// its calls ends with the count it began with.
int ScreenContextsTaken() {
    std::lock_guard guard(State().lock);
    return static_cast<int>(State().screenContexts.size());
}

// Binds nothing itself: it relies on the Sleep slots that ResetDeviceSwitches binds.
void SkipSleeps(bool skip) {
    std::lock_guard guard(State().lock);
    State().skipSleeps = skip;
}

// The pauses since the last reset, in the order they were recorded and in milliseconds, skipped
// ones included.
std::vector<DWORD> Sleeps() {
    std::lock_guard guard(State().lock);
    return State().sleeps;
}

} // namespace testing
} // namespace ce
