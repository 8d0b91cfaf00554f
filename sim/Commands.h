// The commands of ulcsim, one group of what a person does per file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ce/time.h"

namespace sim {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

struct Args {
    std::vector<std::string> words;
    size_t next = 0;

    bool Done() const { return next >= words.size(); }
    const std::string& Peek() const { return words[next]; }
    std::string Take() { return words[next++]; }
};

// Prints "ulcsim: message" and the hint to --help; returns kUsage.
int Usage(const std::string& message);
// Prints "ulcsim: message"; returns kFailed.
int Fail(const std::string& message);
// " (did you mean 'WORD'?)" for the known word closest to a misspelt one
// (a slip of one or two letters, case aside); "" when none is that close.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& known);
// Whether the command was given --json: its listing is then one JSON document
// on stdout (the shapes are in the README).
bool JsonOutput();

// An item identifier (OID): decimal, and within the device's 32-bit long.
// False with *error saying which rule it breaks.
bool ParseItemNumber(const std::string& word, long* oid, std::string* error);
// "YYYY-MM-DD", then "THH:MM" or "THH:MM:SS" (a space may stand for the T);
// with needTime the time is required. False with *error when the text is not
// of that form or names a day or time that does not exist (2007-02-30,
// 25:99). Every date and time the simulator takes goes through this.
bool ParseDateTime(const std::string& text, bool needTime, SYSTEMTIME* t, std::string* error);
// A string id: decimal, 0 to 65535. False when the word is not one.
bool ParseStringId(const std::string& word, int32_t* id);
// A count from 1 to `most`, decimal. False when the word is not one.
bool ParseCount(const std::string& word, long most, long* n);
// "WIDTHxHEIGHT", each 1 to 16384. False with *error when it is not.
bool ParseSize(const std::string& text, int* width, int* height, std::string* error);
// A device path from the command line: "\Temp\a.vcf", or "Temp\a.vcf" from
// the root as well, "/" taken as "\". A host path (starting with "/") is
// refused with *error telling how host files reach the device.
bool DevicePath(const std::string& word, std::u16string* path, std::string* error);
// Names the device folder before it is opened, so that what is said about a
// device path (where it is on the host) can name it.
void NameDeviceFolder(const std::string& folder);
// The host folder of the device's files: the device root once the device is
// open, the named folder's files/ before.
std::string DeviceFilesFolder();
// Whether the folder that is to hold `path` is there; *error names it when not.
bool FolderThere(const std::u16string& path, std::string* error);
// Creates a device folder and its missing parents; false when one cannot be
// made or a file stands in the way.
bool MakeDeviceFolder(const std::u16string& folder);
// Appends the whole of a device file to *bytes; false when it cannot be
// opened or a read fails.
bool ReadDeviceFile(const std::u16string& path, std::string* bytes);

// The words of 'store add' after its verb (the kind, then FIELD=VALUE words):
// false with *error when one is not of that form, names no field of the
// kind, or is a short form (Recurrence=, Days=) that does not parse.
bool CheckStoreAddWords(const std::vector<std::string>& words, std::string* error);

// The words of 'settings get': false with *error for the first that names no
// setting (or several).
bool CheckSettingWords(const std::vector<std::string>& words, std::string* error);

// The most contacts 'store generate' adds in one run.
constexpr long kMostGenerated = 1000000;

int RunDemo(Args& args);
int RunVcard(Args& args);
int RunTime(Args& args);
// The Calendar and Tasks applications' 'menu' and 'invoke' (sim/HostCommands.cpp),
// also the verbs of 'calendar' and 'task'.
int CalendarMenu(Args& args);
int CalendarInvoke(Args& args);
int TasksMenu(Args& args);
int TasksInvoke(Args& args);
// The demo's road of one request: the contacts menu for one contact, then
// its "send as vCard" item with the composer's request.
int ShowDemoContactsRequest(long oid);

// A zone as 'time --zone' takes it: "BIAS" or
// "BIAS,STANDARD-BIAS,DAYLIGHT-BIAS,STANDARD-WHEN,DAYLIGHT-WHEN". False with
// *error set when it does not parse, or when a bias or an offset from UTC is
// not within a day (-1439 to 1439 minutes).
bool ParseZone(const std::string& text, TIME_ZONE_INFORMATION* zone, std::string* error);
// "YYYY-MM-DDTHH:MM[:SS]" (or a space for the T), a valid calendar time.
bool ParseLocalTime(const std::string& text, SYSTEMTIME* time, std::string* error);

// The device's zone, clock and GUIDs for one command, from the global
// options; what is not given stays as the device has it.
struct DeviceClock {
    bool haveZone = false;
    TIME_ZONE_INFORMATION zone{};
    std::u16string zoneName; // at most kZoneNameLimit characters
    bool noZoneInfo = false;
    bool haveClock = false;
    SYSTEMTIME local{};
    bool fixedGuids = false;
};
// The characters of a zone's name that the zone structure holds (before its end).
constexpr size_t kZoneNameLimit = 31;
// False with *error set when the options cannot be meant as given: a zone
// name without --zone, or one longer than the structure holds.
bool CheckDeviceClock(const DeviceClock& clock, std::string* error);
void ApplyDeviceClock(const DeviceClock& clock);
int RunMessage(Args& args);

// Writes the contact's vCard through ULC_Poom::Export and, with show, shows
// the file. kOk, or kFailed with the reason on stderr.
int ExportContact(long oid, const std::u16string& path, bool show);

// Writes the appointment's (or task's) vCalendar through ULC_Poom::Export
// and, with show, shows the file. kOk, or kFailed with the reason on stderr.
int ExportCalendarItem(bool task, long oid, const std::u16string& path, bool show);
// The first recurring meeting among the appointments; 0 when there is none.
long FindRecurringMeeting();
// What the demo shows of the library's texts and of the black list (which
// it fills with two entries when the list is empty).
void ShowDemoTexts();
int ShowDemoBlackList();

// Writes a test picture (colour bars over a grey ramp) as an I420 file.
int WriteTestPicture(const std::u16string& out, int width, int height);
// Converts an I420 file into a .bmp through the video engine.
int ConvertPicture(const std::u16string& in, int width, int height, const std::u16string& out,
                   bool bottomUp);

// What the demo shows of the settings.
void ShowSetting(const std::string& which);

} // namespace sim
